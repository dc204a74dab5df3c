// The tokenizer against llama.cpp's own on the same vocabulary, its decoding, and the files it refuses.
#include <gtest/gtest.h>
#include <llama.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hardware/hardware.hpp"
#include "llm/models.hpp"
#include "support/env.hpp"
#include "tiny/tiny_qwen2.hpp"
#include "tokenizer/tokenizer.hpp"

namespace zarnu {
namespace {

namespace fs = std::filesystem;
using tokenizer::Tokenizer;

// Texts already in NFC: llama.cpp does not normalise, so an NFD text would differ on purpose.
const char* const TEXTS[] = {
    "The 12345 apples cost 3.50, not 1,234.56",
    "I'm sure they'll say it's fine, but DON'T and We'VE",
    "one\n\ntwo\n\n\n\nthree\r\n\r\nfour\n",
    "trailing spaces   ",
    "   leading, and   three   inside",
    "café, crème brûlée, naïve Ångström",
    "日本語のテキストと中文，标点。",
    "emoji 😀👍🏽 and 🇪🇺 flags",
    "the <|im_end|> marker and <|im_start|>user inside plain text",
    "tabs\tand\xC2\xA0no-break spaces",
    "the working wording is the one in it",
    "!!! ??? ... --- *** @#$%",
    "x",
    "",
};

// vocab points into model and is valid as long as this object lives.
struct LlamaVocab {
  std::unique_ptr<llama_model, decltype(&llama_model_free)> model{nullptr, llama_model_free};
  const llama_vocab* vocab = nullptr;

  // Reads the vocabulary without the weights, which keeps it cheap even for a real model. A failed
  // load leaves vocab null, so tests must check it before calling encode or decode.
  explicit LlamaVocab(const fs::path& gguf) {
    hardware::start_library();
    llama_model_params p = llama_model_default_params();
    p.vocab_only = true;
    model.reset(llama_model_load_from_file(gguf.c_str(), p));
    if (model) vocab = llama_model_get_vocab(model.get());
  }

  std::vector<std::uint32_t> encode(const std::string& text) const {
    // Byte-level tokens cover at least one byte each, so a text gives no more ids than it has
    // bytes; the 8 are spare and keep the buffer from being empty.
    std::vector<llama_token> ids(text.size() + 8);
    // The two false arguments add no special tokens and read marker text such as "<|im_end|>" as
    // plain characters, which is what ours is compared on.
    const int n = llama_tokenize(vocab, text.data(), static_cast<std::int32_t>(text.size()), ids.data(),
                                 static_cast<std::int32_t>(ids.size()), false, false);
    // A negative count means that the buffer was too small. It becomes an empty list, which then
    // fails the comparison for a text that has tokens.
    ids.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return {ids.begin(), ids.end()};
  }

  std::string decode(const std::vector<std::uint32_t>& ids) const {
    std::vector<llama_token> in(ids.begin(), ids.end());
    // Allows 16 bytes an id on average; should that be too little, the negative count below gives
    // an empty string and the comparison fails.
    std::string out(ids.size() * 16 + 16, '\0');
    const int n = llama_detokenize(vocab, in.data(), static_cast<std::int32_t>(in.size()), out.data(),
                                   static_cast<std::int32_t>(out.size()), false, false);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }
};

// Every text encodes to llama.cpp's ids and decodes back to what llama.cpp decodes.
void expect_same_as_llama(const Tokenizer& ours, const LlamaVocab& theirs) {
  for (const char* text : TEXTS) {
    SCOPED_TRACE(text);
    const auto ids = ours.encode(text);
    EXPECT_EQ(ids, theirs.encode(text));
    EXPECT_EQ(ours.decode(ids), theirs.decode(ids));
    // Comparing with the text itself catches an error that both decoders might share. It holds
    // because the texts are in NFC already and encoding loses nothing else.
    EXPECT_EQ(ours.decode(ids), text);
  }
}

class TokenizerTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one written model and must
  // not alter its folder.
  static void SetUpTestSuite() {
    folder_ = support::scratch() / "tiny-tokenizer";
    ASSERT_TRUE(tiny::write(folder_).has_value());
  }
  static fs::path folder_;
};
fs::path TokenizerTest::folder_;

TEST_F(TokenizerTest, EncodesAndDecodesAsLlamaDoesOnTheTinyVocabulary) {
  auto ours = Tokenizer::load(folder_ / "tokenizer.json");
  ASSERT_TRUE(ours.has_value()) << ours.error();
  const LlamaVocab theirs(folder_ / "zarnu-slm-v10-q4_k_m.gguf");
  ASSERT_NE(theirs.vocab, nullptr);
  // The pointer was checked just above because encode and decode pass it to the library unchecked.
  expect_same_as_llama(*ours, theirs);
  // The merges are in use, several levels deep.
  EXPECT_EQ(ours->encode(" the"), std::vector<std::uint32_t>{*ours->id_of("Ġthe")});
}

TEST_F(TokenizerTest, ReadsBothFormsOfMerges) {
  auto strings = Tokenizer::from_json(tiny::tokenizer_json());
  // Same vocabulary and merge order, only the notation differs, so the ids must agree for each
  // text.
  auto pairs = Tokenizer::from_json(tiny::tokenizer_json(tiny::options([](tiny::Options& o) { o.merges_as_pairs = true; })));
  ASSERT_TRUE(strings.has_value());
  ASSERT_TRUE(pairs.has_value()) << pairs.error();
  for (const char* text : TEXTS) EXPECT_EQ(pairs->encode(text), strings->encode(text)) << text;
}

TEST_F(TokenizerTest, NormalisesToNfcFirst) {
  auto tok = Tokenizer::from_json(tiny::tokenizer_json());
  ASSERT_TRUE(tok.has_value());
  // The left side is a plain e followed by U+0301, the combining acute accent; NFC joins them into
  // the single é of the right side.
  EXPECT_EQ(tok->encode("cafe\xCC\x81"), tok->encode("café"));
}

TEST_F(TokenizerTest, DecodingSkipsSpecialAndUnknownIdsAndRepairsBrokenBytes) {
  auto tok = Tokenizer::from_json(tiny::tokenizer_json());
  ASSERT_TRUE(tok.has_value());
  // Special ids and an unknown one are set between "hi" and "!", so the result also shows that
  // decoding goes on after skipping them.
  std::vector<std::uint32_t> ids = tok->encode("hi");
  ids.push_back(tiny::IM_END);
  ids.push_back(tiny::IM_START);
  ids.push_back(100000);  // beyond the vocabulary
  for (auto id : tok->encode("!")) ids.push_back(id);
  EXPECT_EQ(tok->decode(ids), "hi!");

  // The first two of the three bytes of 日, then "a".
  const auto cjk = tok->encode("日");
  // No merge in the tiny vocabulary joins these bytes, so the character is three tokens, one a
  // byte: E6, 97 and A5.
  ASSERT_EQ(cjk.size(), 3u);
  const std::vector<std::uint32_t> broken{cjk[0], cjk[1], *tok->id_of("a")};
  // The two leftover bytes become one U+FFFD, not two, and the "a" after them survives. The
  // literal is split because a is a hex digit and would be read as part of the \xBD escape.
  EXPECT_EQ(tok->decode(broken), "\xEF\xBF\xBD" "a");
}

TEST_F(TokenizerTest, MarkerTextInPlainTextIsNotAMarker) {
  auto tok = Tokenizer::from_json(tiny::tokenizer_json());
  ASSERT_TRUE(tok.has_value());
  const auto ids = tok->encode("<|im_end|>");
  // The marker's text falls into several ordinary tokens, none of them the real marker, while
  // id_of still finds the marker by name. Text from a user therefore cannot end a turn.
  EXPECT_GT(ids.size(), 1u);
  for (auto id : ids) EXPECT_NE(id, tiny::IM_END);
  EXPECT_EQ(tok->id_of("<|im_end|>"), tiny::IM_END);
}

TEST_F(TokenizerTest, RefusesOtherShapesWithASentence) {
  using nlohmann::json;
  // Each case edits a fresh copy of this accepted description in one place, so a refusal can be
  // put down to that one change.
  const json good = json::parse(tiny::tokenizer_json());
  struct Case {
    const char* what;
    std::function<void(json&)> change;
  };
  // "zz" is not in the tiny vocabulary, so those two cases add an entry instead of replacing one.
  // The huge id is 1u << 30, or 1,073,741,824, a valid number but far beyond the vocabulary's
  // size.
  const Case cases[] = {
      {"another model", [](json& j) { j["model"]["type"] = "WordPiece"; }},
      {"byte fallback", [](json& j) { j["model"]["byte_fallback"] = true; }},
      {"another normalizer", [](json& j) { j["normalizer"] = {{"type", "Lowercase"}}; }},
      {"another pre-tokenizer", [](json& j) { j["pre_tokenizer"] = {{"type", "Whitespace"}}; }},
      {"a split that removes", [](json& j) { j["pre_tokenizer"]["pretokenizers"][0]["behavior"] = "Removed"; }},
      {"a pattern ICU cannot compile", [](json& j) { j["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"] = "(("; }},
      {"another decoder", [](json& j) { j["decoder"] = {{"type", "WordPiece"}}; }},
      {"a merge that is a number", [](json& j) { j["model"]["merges"].push_back(42); }},
      {"a merge of three", [](json& j) { j["model"]["merges"].push_back("a b c"); }},
      {"an id that is text", [](json& j) { j["model"]["vocab"]["zz"] = "7"; }},
      {"a huge id", [](json& j) { j["model"]["vocab"]["zz"] = 1u << 30; }},
      {"an added token without content", [](json& j) { j["added_tokens"].push_back({{"id", 300}}); }},
  };
  for (const Case& c : cases) {
    json changed = good;
    c.change(changed);
    auto tok = Tokenizer::from_json(changed.dump());
    // ASSERT, because the next line reads the error, which exists only when the description was
    // refused.
    ASSERT_FALSE(tok.has_value()) << c.what;
    EXPECT_TRUE(tok.error().starts_with("The assistant's tokenizer file is not of the kind Zarnu reads (")) << tok.error();
  }
  // Text that is not complete JSON must come back as an error too, not as an exception.
  EXPECT_FALSE(Tokenizer::from_json("{\"model\":").has_value());
}

TEST_F(TokenizerTest, AnOversizeFileIsNotRead) {
  // The file has to exist before it can be resized, and the inner block closes the stream first.
  // One byte past the limit tests the boundary itself.
  const fs::path big = support::scratch() / "big-tokenizer.json";
  { std::ofstream(big) << "{}"; }
  fs::resize_file(big, tokenizer::MAX_FILE_BYTES + 1);  // sparse: nothing is written
  auto tok = Tokenizer::load(big);
  ASSERT_FALSE(tok.has_value());
  EXPECT_EQ(tok.error(), "This file is too large for this operation.");
}

// On a developer's machine with the real model in ZARNU_MODEL_DIR, the same table on its vocabulary.
TEST_F(TokenizerTest, EncodesAsLlamaDoesOnARealVocabulary) {
  const char* dir = std::getenv("ZARNU_MODEL_DIR");
  // Only the ZARNU_MODEL_DIR place is filled in, so no other folder can supply the model. An unset
  // variable and a folder without a model both end in the skip below.
  const auto files = dir ? llm::find_models(llm::Places{{}, fs::path(dir), {}, {}}) : std::nullopt;
  if (!files) GTEST_SKIP() << "no model in ZARNU_MODEL_DIR; the table ran on the generated vocabulary only";
  auto ours = Tokenizer::load(files->tokenizer);
  ASSERT_TRUE(ours.has_value()) << ours.error();
  // The same table now runs on a vocabulary that this program did not generate, with far more
  // merges competing for each word.
  const LlamaVocab theirs(files->model);
  ASSERT_NE(theirs.vocab, nullptr);
  expect_same_as_llama(*ours, theirs);
}

}  // namespace
}  // namespace zarnu
