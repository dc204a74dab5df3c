/*
 * Loads the organisation's redaction policy and answers which columns and kinds it locks, which
 * masking mode it sets and whether working copies must be encrypted. The first call of current()
 * finds the file, reads and parses it, and keeps the result for the rest of the run, so later
 * edits to the file go unseen until the next one. The functions without a policy argument pass
 * current() to those that take one. The sentence about an unreadable file travels separately
 * through load_notice(), which is filled during that same first load.
 */
#include "policy/policy.hpp"

#include <iostream>
#include <mutex>

#include "json/decode.hpp"
#include "text/byte_order_mark.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "vault/data_dir.hpp"
#include "vault/formats.hpp"
#include "vault/store.hpp"

namespace zarnu::policy {
namespace {

constexpr std::uint64_t CAP = 1048576;

json::Result<Policy> read(const json::Node& node) {
  Policy p;
  const json::Field fields[] = {
      json::defaulted("columns", p.columns),
      json::defaulted("kinds", p.kinds),
      json::defaulted("mode", p.mode),
      json::defaulted("note", p.note),
      json::defaulted("encrypt_working_copies", p.encrypt_working_copies),
  };
  ZARNU_PROPAGATE(json::read_record(node, "struct Policy", fields));
  return p;
}

// Filled by the initialiser in current(), so it must be read only after current() has run. Being a
// local static, it exists whenever that initialiser first needs it.
std::optional<std::string>& load_notice() {
  static std::optional<std::string> notice;
  return notice;
}

// A damaged file may have demanded encryption, so its loss must not put row text in the
// clear: it stands for a policy that demands only that.
Loaded unreadable(const std::filesystem::path& file, const std::string& why) {
  std::cerr << "Zarnu: the organisation's redaction policy " << file.string() << " could not be read (" << why
            << "); no redaction policy applies and working copies are encrypted.\n";
  // Columns and kinds stay empty, so this policy locks nothing; only the encryption flag differs
  // from the defaults.
  Policy demand;
  demand.encrypt_working_copies = true;
  return {std::move(demand), "The organisation's redaction policy " + file.string() +
                                 " could not be read, so no redaction policy applies and working copies are "
                                 "encrypted."};
}

}  // namespace

std::string default_mode() {
  return "full";
}

std::expected<Policy, std::string> from_text(std::string_view text) {
  return json::read_text(text::without_byte_order_mark(text), read);
}

Loaded read_file(const std::filesystem::path& file) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling link counts as present and goes on
  // to the read. A failed status check also goes on, as it does not report not_found.
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return {};
  auto text = vault::read_owned_text(file, vault::purpose::REDACTION_POLICY, CAP);
  if (!text) return unreadable(file, text.error().text);
  auto policy = from_text(*text);
  if (!policy) return unreadable(file, policy.error());
  // A file that sets only a mode or a note counts as no policy, so mode() then answers with the
  // default.
  if (policy->columns.empty() && policy->kinds.empty() && !policy->encrypt_working_copies) return {};
  return {std::move(*policy), std::nullopt};
}

std::optional<Policy> load(const std::filesystem::path& file) {
  return read_file(file).policy;
}

std::optional<std::filesystem::path> path() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / "redaction-policy.json";
}

const std::optional<Policy>& current() {
  // The initialiser runs once, even when several threads arrive together, and stores the notice
  // before any of them gets the policy. Without a data directory there is neither policy nor
  // notice.
  static const std::optional<Policy> loaded = [] {
    const auto file = path();
    Loaded read = file ? read_file(*file) : Loaded{};
    load_notice() = std::move(read.notice);
    return std::move(read.policy);
  }();
  return loaded;
}

const std::optional<std::string>& notice() {
  (void)current();
  return load_notice();
}

// The text before the first star must start the name, the pieces between stars must follow in
// order, and the text after the last star must end it. "c*mail*id" matches "Customer_Email_ID":
// "c" ends at 1, "mail" is found at 10 and ends at 14, and "id" fits in the 3 characters left.
bool glob(std::string_view pattern_text, std::string_view name_text) {
  const std::string pattern = text::ascii_lower(pattern_text);
  const std::string name = text::ascii_lower(name_text);
  const std::size_t first_star = pattern.find('*');
  if (first_star == std::string::npos) return pattern == name;
  const std::string_view p = pattern;
  const std::string_view first = p.substr(0, first_star);
  if (!std::string_view(name).starts_with(first)) return false;
  std::size_t at = first.size();
  const std::size_t last_star = pattern.rfind('*');
  std::size_t from = first_star + 1;
  // Runs once for each star after the first, so find cannot fail here; with a single star it is
  // skipped.
  while (from <= last_star) {
    const std::size_t star = pattern.find('*', from);
    const std::string_view piece = p.substr(from, star - from);
    if (!piece.empty()) {
      // Taking the earliest place leaves the most text for the pieces to come, so no other place
      // need be tried. Two stars in a row give an empty piece, which is passed over.
      const std::size_t found = name.find(piece, at);
      if (found == std::string::npos) return false;
      at = found + piece.size();
    }
    from = star + 1;
  }
  const std::string_view last = p.substr(last_star + 1);
  if (last.empty()) return true;
  // The length test keeps the ending from reusing characters already matched: "ab*b" does not
  // match "ab", although that name ends in "b".
  return name.size() - at >= last.size() && std::string_view(name).ends_with(last);
}

std::string mode(const std::optional<Policy>& policy) {
  return policy ? policy->mode : default_mode();
}

bool locks_column(const std::optional<Policy>& policy, std::string_view name) {
  if (!policy) return false;
  for (const auto& pattern : policy->columns)
    if (glob(pattern, name)) return true;
  return false;
}

bool locks_kind(const std::optional<Policy>& policy, std::string_view kind) {
  if (!policy) return false;
  for (const auto& entry : policy->kinds)
    if (entry.size() == kind.size() && text::ascii_lower(entry) == text::ascii_lower(kind)) return true;
  // Kinds are compared as whole words, without wildcards. The sizes go first to spare the
  // lower-cased copies, as lowering ASCII letters keeps the length.
  return false;
}

// Nothing means the column may be shown. A note of white space alone is trimmed away and adds
// nothing to the sentence.
std::optional<std::string> refuse_unmask(const std::optional<Policy>& policy, std::string_view name) {
  if (!locks_column(policy, name)) return std::nullopt;
  const std::string_view note = text::trim_space(policy->note);
  // Appended piece by piece: g++ 12 at -O3 warns falsely on a literal joined to a temporary.
  std::string sentence = "Your organisation keeps ";
  sentence.append(name).append(" hidden, so it cannot be shown here.");
  if (!note.empty()) sentence.append(" ").append(note);
  return sentence;
}

std::string mode() {
  return mode(current());
}
bool locks_column(std::string_view name) {
  return locks_column(current(), name);
}
bool locks_kind(std::string_view kind) {
  return locks_kind(current(), kind);
}
std::optional<std::string> refuse_unmask(std::string_view name) {
  return refuse_unmask(current(), name);
}
bool demands_encryption() {
  return current() && current()->encrypt_working_copies;
}

}  // namespace zarnu::policy
