/*
 * Plays the user's part in dialogs from a JSON list of answers, logging each question as one JSON
 * line. The three dialog kinds draw on the same list through next(), so its entries must stand in
 * the order the dialogs are shown. A null entry means cancelled, and an entry that does not fit
 * its dialog is answered with an error but is used up all the same.
 */
#include "cli/scripted_dialogs.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zarnu::cli {

// Parentheses matter here: with braces the JSON library may wrap the list in another array.
ScriptedDialogs::ScriptedDialogs(nlohmann::json answers, std::FILE* log) : answers_(std::move(answers)), log_(log) {}

std::optional<nlohmann::json> ScriptedDialogs::next(std::string_view kind, const std::string& title,
                                                    const std::string& message,
                                                    const std::optional<std::string>& default_path) {
  // Covers both the logging and the taking of an answer, so dialogs from several threads get
  // answers in the order of their log lines.
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json asked{{"kind", kind},
                               {"title", title},
                               {"message", message},
                               {"default_path", default_path ? nlohmann::ordered_json(*default_path) : nullptr}};
  // Bytes that are not UTF-8, as a path may hold, are replaced; the default handler would throw.
  std::string line = asked.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fputs(line.c_str(), log_);
  std::fflush(log_);
  // Tested after logging, so a question without an answer left still shows in the log.
  if (!answers_.is_array() || used_ >= answers_.size()) return std::nullopt;
  return answers_[used_++];
}

std::expected<std::optional<std::vector<std::string>>, std::string> ScriptedDialogs::open(
    const commands::OpenDialog& d) {
  auto answer = next("open", d.title, "", d.default_path);
  if (!answer) return std::unexpected(no_answer);
  if (answer->is_null()) return std::nullopt;
  if (answer->is_string()) return std::vector<std::string>{answer->get<std::string>()};
  // An empty list falls through to the error below; cancelling is written as null.
  if (answer->is_array() && !answer->empty()) {
    std::vector<std::string> paths;
    for (const auto& p : *answer) {
      if (!p.is_string()) return std::unexpected(no_answer);
      paths.push_back(p.get<std::string>());
    }
    // Two paths for a dialog that takes one are refused, while a list of one path is accepted.
    if (paths.size() > 1 && !d.multiple) return std::unexpected(no_answer);
    return paths;
  }
  return std::unexpected(no_answer);
}

std::expected<std::optional<std::string>, std::string> ScriptedDialogs::save(const commands::SaveDialog& d) {
  auto answer = next("save", d.title, "", d.default_path);
  if (!answer) return std::unexpected(no_answer);
  if (answer->is_null()) return std::nullopt;
  if (answer->is_string()) return answer->get<std::string>();
  return std::unexpected(no_answer);
}

std::expected<std::optional<std::string>, std::string> ScriptedDialogs::message(const commands::MessageDialog& d) {
  auto answer = next("message", d.title, d.message, std::nullopt);
  if (!answer) return std::unexpected(no_answer);
  if (answer->is_null()) return std::nullopt;
  // When the dialog lists no buttons, any text is accepted as the label.
  if (answer->is_string()) {
    auto label = answer->get<std::string>();
    // A button the dialog does not have cannot be pressed.
    if (!d.buttons.empty() && std::find(d.buttons.begin(), d.buttons.end(), label) == d.buttons.end())
      return std::unexpected(no_answer);
    return label;
  }
  return std::unexpected(no_answer);
}

std::expected<nlohmann::json, std::string> read_answers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read the answers file " + path);
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions yields a discarded value for broken JSON, and for an empty file
  // too. The entries' own types are left to the code that uses them.
  auto value = nlohmann::json::parse(text.str(), nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::unexpected("the answers file must hold a JSON list");
  return value;
}

}  // namespace zarnu::cli
