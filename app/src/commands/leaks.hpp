#pragma once

// The leak guard: the columns of a tab's view that would still put personal data into an exported file, kept
// per view key in the tab, and the refusal of an export that would write them unconfirmed. The pass over the
// rows runs on a second connection registered as "export", with the tabs mutex released, so status polls and
// cancels go on meanwhile.

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "files/failure.hpp"
#include "replies/records.hpp"

namespace zarnu::commands {

inline constexpr std::string_view PRIVACY_CHECK_FAILED =
    "The privacy check could not finish. Your original files are unchanged.";

struct Leaks {
  std::string key;  // of the view the list was made for
  std::vector<replies::PiiOut> columns;
};

// The leak list of the tab numbered `number` for its view as asked. `lock` holds the tabs mutex on entry and on
// return, but is released while the rows are read: look the tab up again afterwards. The list is cached in the
// tab only when its view key is still the same.
std::expected<Leaks, Failure> leaking(AppState& st, std::unique_lock<std::mutex>& lock, std::uint64_t number);

// Nothing when the tab's view may be exported, else the sentence that refuses it. A confirmation counts only for
// the view of the last leak list the user was shown. Releases `lock` as `leaking` does.
std::expected<void, Failure> refuse_to_leak(AppState& st, std::unique_lock<std::mutex>& lock, std::uint64_t number,
                                            bool confirmed);

}  // namespace zarnu::commands
