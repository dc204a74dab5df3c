// Reading `tokenizer.json`: only the Qwen2 shape is taken, since the encoder builds nothing else.
#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include <algorithm>

#include "files/read_bounded.hpp"
#include "tokenizer/data.hpp"

namespace zarnu::tokenizer {

namespace {

using nlohmann::json;

// Ids past this are not a vocabulary but a fault in the file; tables are sized by the highest id.
constexpr std::uint32_t MAX_ID = 1u << 24;

std::string unlike(std::string_view what) {
  return "The assistant's tokenizer file is not of the kind Zarnu reads (" + std::string(what) + ").";
}

// The key is tested first because operator[] on a const json object requires the key to exist. The
// order of the conditions matters here and in the helpers below.
bool is(const json& j, const char* key, std::string_view value) {
  return j.is_object() && j.contains(key) && j[key].is_string() && j[key].get_ref<const std::string&>() == value;
}

// Absent, null and false all count as off; any other value, even a string or a number, does not.
bool off(const json& j, const char* key) {
  return !j.contains(key) || j[key].is_null() || (j[key].is_boolean() && !j[key].get<bool>());
}

bool empty_text(const json& j, const char* key) {
  return !j.contains(key) || j[key].is_null() || (j[key].is_string() && j[key].get_ref<const std::string&>().empty());
}

bool byte_level(const json& j) {
  return is(j, "type", "ByteLevel") && off(j, "add_prefix_space") && off(j, "use_regex");
}

// The split regex of Sequence[Split{Regex, Isolated}, ByteLevel], or why the pre-tokenizer is not that.
std::expected<std::string, std::string> split_pattern(const json& pre) {
  // Exactly two steps are accepted, the regex split and then the byte mapping. A further step
  // would change how text is cut, so the file is refused rather than read in part.
  if (!is(pre, "type", "Sequence") || !pre.contains("pretokenizers") || !pre["pretokenizers"].is_array() ||
      pre["pretokenizers"].size() != 2)
    return std::unexpected(unlike("its pre-tokenizer"));
  const json& split = pre["pretokenizers"][0];
  if (!is(split, "type", "Split") || !is(split, "behavior", "Isolated") || !off(split, "invert") ||
      !split.contains("pattern") || !split["pattern"].is_object() || !split["pattern"].contains("Regex") ||
      !split["pattern"]["Regex"].is_string() || !byte_level(pre["pretokenizers"][1]))
    return std::unexpected(unlike("its pre-tokenizer"));
  return split["pattern"]["Regex"].get<std::string>();
}

// A merge's rank is its position in the list. Both spellings, "a b" and ["a", "b"], end up as the
// same key, "a b".
std::expected<void, std::string> take_merges(const json& merges, Tokenizer::Data& d) {
  if (!merges.is_array()) return std::unexpected(unlike("its merges"));
  d.ranks.reserve(merges.size());
  std::uint32_t rank = 0;
  for (const json& m : merges) {
    std::string key;
    if (m.is_string()) {
      // "left right": byte-level token texts never hold a space.
      key = m.get<std::string>();
      if (std::count(key.begin(), key.end(), ' ') != 1) return std::unexpected(unlike("its merges"));
    } else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
      key = m[0].get<std::string>() + " " + m[1].get<std::string>();
    } else {
      return std::unexpected(unlike("its merges"));
    }
    // A repeated pair keeps its first rank, yet the counter still moves on: for "a b", "a b", "c
    // d" the ranks are 0 for "a b" and 2 for "c d".
    d.ranks.try_emplace(std::move(key), rank++);
  }
  return {};
}

// Enters one token in the tables by id and in the map by text. Ids may arrive in any order:
// placing id 5 in empty tables makes six entries, with 0 to 4 left as empty texts of Kind::none
// until something claims them.
std::expected<void, std::string> place(Tokenizer::Data& d, const std::string& text, std::uint64_t id, Kind kind) {
  // The check must come before the resize, or one huge id in the file would ask for a table of
  // that size. It also makes the narrowing to 32 bits below lossless.
  if (id >= MAX_ID) return std::unexpected(unlike("a token id is too large"));
  if (id >= d.texts.size()) {
    d.texts.resize(id + 1);
    d.kinds.resize(id + 1, Kind::none);
  }
  d.texts[id] = text;
  d.kinds[id] = kind;
  d.vocab[text] = static_cast<std::uint32_t>(id);
  d.max_id = std::max(d.max_id, static_cast<std::uint32_t>(id));
  return {};
}

}  // namespace

std::expected<Tokenizer, std::string> Tokenizer::load(const std::filesystem::path& file) {
  auto text = files::read_bounded(file, MAX_FILE_BYTES);
  if (!text) return std::unexpected(std::move(text.error()));
  return from_json(*text);
}

std::expected<Tokenizer, std::string> Tokenizer::from_json(std::string_view text) {
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into an ordinary failure.
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::unexpected(unlike("it is not JSON"));
  auto d = std::make_unique<Data>();

  // A null value stands in for missing sections, so the checks below need no separate case: a
  // missing model or pre-tokenizer fails its type test, while a missing normalizer reads as having
  // none.
  static const json NONE;
  const json& model = root.contains("model") ? root["model"] : NONE;
  if (!is(model, "type", "BPE") || !model.contains("vocab") || !model["vocab"].is_object() ||
      !model.contains("merges") || !off(model, "byte_fallback") || !empty_text(model, "continuing_subword_prefix") ||
      !empty_text(model, "end_of_word_suffix"))
    return std::unexpected(unlike("its model is not byte-level BPE"));
  // An absent or non-boolean setting reads as false.
  d->ignore_merges = model.contains("ignore_merges") && model["ignore_merges"].is_boolean() &&
                     model["ignore_merges"].get<bool>();

  const json& norm = root.contains("normalizer") ? root["normalizer"] : NONE;
  if (!norm.is_null() && !is(norm, "type", "NFC")) return std::unexpected(unlike("its normalizer"));
  d->nfc = !norm.is_null();
  if (!root.contains("decoder") || !byte_level(root["decoder"])) return std::unexpected(unlike("its decoder"));
  auto pattern = split_pattern(root.contains("pre_tokenizer") ? root["pre_tokenizer"] : NONE);
  if (!pattern) return std::unexpected(std::move(pattern.error()));

  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  // Compiling the pattern here makes a bad regex fail the load instead of a later encoding.
  d->split.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(*pattern), where, status));
  if (U_FAILURE(status)) return std::unexpected(unlike("its pre-tokenizer's pattern"));

  // Added tokens go into the same map further down, hence the room beyond the model's own count.
  d->vocab.reserve(model["vocab"].size() + 64);
  for (const auto& [token, id] : model["vocab"].items()) {
    // Negative and fractional ids are refused here, before the conversion to an unsigned integer.
    if (!id.is_number_unsigned()) return std::unexpected(unlike("its vocabulary"));
    if (auto ok = place(*d, token, id.get<std::uint64_t>(), Kind::plain); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = take_merges(model["merges"], *d); !ok) return std::unexpected(ok.error());

  if (root.contains("added_tokens")) {
    if (!root["added_tokens"].is_array()) return std::unexpected(unlike("its added tokens"));
    // Added tokens are placed after the vocabulary on purpose: where one repeats a vocabulary id,
    // its kind replaces Kind::plain.
    for (const json& added : root["added_tokens"]) {
      if (!added.is_object() || !added.contains("id") || !added["id"].is_number_unsigned() ||
          !added.contains("content") || !added["content"].is_string() || added["content"].get_ref<const std::string&>().empty())
        return std::unexpected(unlike("its added tokens"));
      const bool special = added.contains("special") && added["special"].is_boolean() && added["special"].get<bool>();
      const auto& content = added["content"].get_ref<const std::string&>();
      if (auto ok = place(*d, content, added["id"].get<std::uint64_t>(), special ? Kind::special : Kind::added); !ok)
        return std::unexpected(ok.error());
      // Special tokens get an id and a kind but stay out of the list that is matched inside plain
      // text.
      if (!special) d->added_plain.push_back(content);
    }
  }
  // Longer tokens come first so that one which begins with another is tried before it: "<ab" ahead
  // of "<a". Length is in bytes, and equal lengths keep the file's order.
  std::stable_sort(d->added_plain.begin(), d->added_plain.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  if (d->vocab.empty()) return std::unexpected(unlike("its vocabulary is empty"));
  return Tokenizer(std::move(d));
}

}  // namespace zarnu::tokenizer
