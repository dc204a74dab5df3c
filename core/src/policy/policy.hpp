#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::policy {

std::string default_mode();

// The organisation's redaction policy, in the order of its JSON keys.
struct Policy {
  std::vector<std::string> columns;  // wildcard patterns of column names
  std::vector<std::string> kinds;    // personal-data kind words
  std::string mode = default_mode();
  std::string note;
  bool encrypt_working_copies = false;
};

// redaction-policy.json in the data directory; nothing without one.
std::optional<std::filesystem::path> path();

// The run's policy, loaded once on first use; nothing when there is none.
const std::optional<Policy>& current();

std::string mode();
bool locks_column(std::string_view name);
bool locks_kind(std::string_view kind);
std::optional<std::string> refuse_unmask(std::string_view name);
// Whether the policy demands encrypted working copies.
bool demands_encryption();

// The same questions about a given policy.
std::string mode(const std::optional<Policy>& policy);
bool locks_column(const std::optional<Policy>& policy, std::string_view name);
bool locks_kind(const std::optional<Policy>& policy, std::string_view kind);
std::optional<std::string> refuse_unmask(const std::optional<Policy>& policy, std::string_view name);

// Matches a column name against a pattern where only "*" is special and A-Z match a-z.
bool glob(std::string_view pattern, std::string_view name);

// The policy text as one value.
std::expected<Policy, std::string> from_text(std::string_view text);

// What a policy file gave: nothing when it is missing or locks and demands nothing; when it
// is there but cannot be read, a policy that demands only encryption, with the sentence
// telling the user so (also said on standard error).
struct Loaded {
  std::optional<Policy> policy;
  std::optional<std::string> notice;
};
Loaded read_file(const std::filesystem::path& file);

// The policy alone of read_file.
std::optional<Policy> load(const std::filesystem::path& file);

// The sentence for the window when the run's policy file could not be read (loads it first).
const std::optional<std::string>& notice();

}  // namespace zarnu::policy
