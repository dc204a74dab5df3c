#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "nl/chooser.hpp"
#include "nl/intent.hpp"
#include "nl/intent_table.hpp"

namespace zarnu::nl::test {

// One member as the compact form writes it: "-" for none, lists joined by ",".
inline std::string member_text(const std::string& s) {
  return s;
}
inline std::string member_text(bool b) {
  return b ? "true" : "false";
}
inline std::string member_text(const std::optional<std::string>& o) {
  return o ? *o : "-";
}
inline std::string member_text(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

// "filter Region|equals|West": the tag, then the members in order joined by "|"; a kind without members is its tag.
inline std::string compact(const Intent& intent) {
  std::string out(intent.tag());
  std::visit(
      [&](const auto& x) {
        auto& y = const_cast<std::remove_cvref_t<decltype(x)>&>(x);
        std::string fields;
        bool first = true;
        std::apply([&](auto&... m) { ((fields += (first ? "" : "|") + member_text(m), first = false), ...); },
                   members_of(y));
        if (!first) out += " " + fields;
      },
      intent.v);
  return out;
}

// Answers nothing: a question fails with "asked: {question}".
class Silent final : public Chooser {
 public:
  explicit Silent(bool plans) : plans_(plans) {}
  bool plans() override { return plans_; }
  void set_columns(std::span<const std::string>) override {}
  std::expected<std::size_t, std::string> choose(std::string_view, std::string_view question,
                                                 std::span<const std::string>) override {
    return std::unexpected("asked: " + std::string(question));
  }
  std::expected<std::string, std::string> free(std::string_view, std::string_view question) override {
    return std::unexpected("asked: " + std::string(question));
  }

 private:
  bool plans_;
};

// Answers each question by its text from a script, counting every call; a question not in the script, or one
// scripted as "stopped", fails with that error.
class Scripted final : public Chooser {
 public:
  struct Answer {
    std::string question;
    std::variant<std::size_t, std::string> answer;  // an index for choose, a value for free
  };
  Scripted(bool plans, std::vector<Answer> script) : plans_(plans), script_(std::move(script)) {}

  bool plans() override {
    ++plans_calls;
    return plans_;
  }
  void set_columns(std::span<const std::string> labels) override {
    ++set_columns_calls;
    columns.assign(labels.begin(), labels.end());
  }
  std::expected<std::size_t, std::string> choose(std::string_view, std::string_view question,
                                                 std::span<const std::string> options) override {
    asked.emplace_back(question);
    offered.emplace_back(options.begin(), options.end());
    const Answer* a = find(question);
    if (!a) return std::unexpected("not scripted: " + std::string(question));
    if (const auto* s = std::get_if<std::string>(&a->answer)) return std::unexpected(*s);
    return std::get<std::size_t>(a->answer);
  }
  std::expected<std::string, std::string> free(std::string_view, std::string_view question) override {
    asked.emplace_back(question);
    offered.emplace_back();
    const Answer* a = find(question);
    if (!a) return std::unexpected("not scripted: " + std::string(question));
    if (const auto* s = std::get_if<std::string>(&a->answer)) return *s == "stopped" ? std::expected<std::string, std::string>(std::unexpected(*s)) : *s;
    return std::unexpected(std::string("scripted an index for a free question"));
  }

  std::size_t plans_calls = 0;
  std::size_t set_columns_calls = 0;
  std::vector<std::string> columns;
  std::vector<std::string> asked;                  // every question, in order
  std::vector<std::vector<std::string>> offered;   // the options of each (empty for free)

 private:
  const Answer* find(std::string_view question) const {
    for (const Answer& a : script_)
      if (a.question == question) return &a;
    return nullptr;
  }
  bool plans_;
  std::vector<Answer> script_;
};

}  // namespace zarnu::nl::test
