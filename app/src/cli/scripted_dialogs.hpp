#pragma once

// Dialogs answered from a script: a JSON list read once, each entry what the next dialog gives back. Every
// dialog asked is written to standard error as one JSON line.

#include <cstdio>
#include <expected>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dialogs.hpp"

namespace zarnu::cli {

inline constexpr const char* no_answer = "No scripted answer fits this dialog.";

class ScriptedDialogs final : public commands::Dialogs {
 public:
  // `answers` must be a JSON array; `log` receives one line per dialog asked.
  explicit ScriptedDialogs(nlohmann::json answers, std::FILE* log = stderr);

  std::expected<std::optional<std::vector<std::string>>, std::string> open(const commands::OpenDialog& d) override;
  std::expected<std::optional<std::string>, std::string> save(const commands::SaveDialog& d) override;
  std::expected<std::optional<std::string>, std::string> message(const commands::MessageDialog& d) override;

 private:
  // The next answer, once the dialog has been written to the log; none when the list has run out.
  std::optional<nlohmann::json> next(std::string_view kind, const std::string& title, const std::string& message,
                                     const std::optional<std::string>& default_path);

  std::mutex mutex_;
  nlohmann::json answers_;
  std::size_t used_ = 0;
  std::FILE* log_;
};

// Reads an answers file: a JSON list.
std::expected<nlohmann::json, std::string> read_answers(const std::string& path);

}  // namespace zarnu::cli
