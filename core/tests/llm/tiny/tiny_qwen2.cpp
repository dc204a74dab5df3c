/*
 * Generates a Qwen2-shaped model with random weights and a tokenizer description that agree on
 * their token ids. Both come from one deterministic vocabulary: write() turns it into GGUF
 * metadata and tokenizer_json() builds it again for the JSON, so a change to the vocabulary
 * reaches both files. Weights pass as floats through Writer, which quantizes them and keeps the
 * bytes alive until the GGUF file is written. The faulty variants differ on purpose, for example
 * when the JSON omits a token that the model still lists.
 */
#include "tiny/tiny_qwen2.hpp"

#include <ggml.h>
#include <gguf.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace zarnu::tiny {

namespace {

namespace fs = std::filesystem;

// Qwen2's own split pattern.
const char* const SPLIT =
    R"re((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)re";

// The tiny vocabulary's merges, in byte-mapped form (Ġ a space, Ċ a line break, "Ã ©" the bytes of é).
const char* const TINY_MERGES[] = {
    "Ġ t", "h e", "Ġt he", "i n", "Ġ a", "e r", "o n", "r e", "a t", "e n", "o r", "Ġ s", "e s", "Ġ c", "i s", "Ġ w",
    "a n", "Ġ o", "e d", "i t", "Ġ b", "Ġ f", "a l", "Ġ m", "Ġ Ġ", "ĠĠ ĠĠ", "Ċ Ċ", "' s", "' t", "Ã ©", "Ġw or", "in g",
};

// Encodes in one or two bytes, so it is right only below 0x800. byte_texts() stays within that:
// its highest code is 323. For example 288 (0x120) gives C4 A0, the letter Ġ.
std::string utf8(unsigned code) {
  std::string out;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return out;
}

// GPT-2's byte mapping, written out here apart from the tokenizer it tests.
std::array<std::string, 256> byte_texts() {
  std::array<std::string, 256> out;
  // The 68 bytes that do not stand for themselves take the codes from 256 up, in byte order. The
  // space, byte 32, is the 33rd of them and becomes 288 (Ġ); the line break, byte 10, becomes 266
  // (Ċ).
  unsigned next = 256;
  for (unsigned b = 0; b < 256; ++b) {
    const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174;
    out[b] = utf8(printable ? b : next++);
  }
  return out;
}

// A token's index is its id, and types runs parallel to tokens. Ids 0 to 255 are the bytes in
// order, then merge i yields token 256 + i, and the three control tokens come last.
struct Vocab {
  std::vector<std::string> tokens;   // by id, as the model lists them
  std::vector<std::int32_t> types;   // 1 normal, 3 control
  std::vector<std::string> merges;   // "left right"
  std::uint32_t endoftext = 0, im_start = 0, im_end = 0;
};

// The tiny form has 256 bytes, 32 merges and 3 control tokens, 291 in all. ENDOFTEXT, IM_START and
// IM_END in the header are written from that count, so a merge added or removed must be matched
// there.
Vocab vocabulary(bool half_b) {
  Vocab v;
  for (const std::string& t : byte_texts()) v.tokens.push_back(t);
  if (!half_b) {
    for (const char* m : TINY_MERGES) {
      const std::string merge = m;
      v.merges.push_back(merge);
      // The first space separates the halves. It cannot be part of a token, because a space in the
      // text is written as Ġ.
      v.tokens.push_back(merge.substr(0, merge.find(' ')) + merge.substr(merge.find(' ') + 1));
    }
  } else {
    // Letter strings, each the merge of its head and its last letter, until the 0.5B shape's vocabulary is full.
    constexpr std::size_t regular = 151936 - 3;
    // Each round lengthens the strings of the last by one letter, so a merge's head is already a
    // token. After the 256 bytes come 676 pairs and 17,576 triples, 18,508 tokens in all;
    // four-letter strings fill the rest up to 151,933.
    std::vector<std::string> level;
    for (char c = 'a'; c <= 'z'; ++c) level.emplace_back(1, c);
    while (v.tokens.size() < regular) {
      std::vector<std::string> longer;
      for (const std::string& head : level) {
        for (char c = 'a'; c <= 'z' && v.tokens.size() < regular; ++c) {
          v.merges.push_back(head + " " + std::string(1, c));
          v.tokens.push_back(head + c);
          longer.push_back(head + c);
        }
        if (v.tokens.size() >= regular) break;
      }
      level = std::move(longer);
    }
  }
  v.types.assign(v.tokens.size(), 1);
  for (const char* added : {"<|endoftext|>", "<|im_start|>", "<|im_end|>"}) {
    v.tokens.push_back(added);
    v.types.push_back(3);
  }
  // Taken from the end, so the ids fit either vocabulary: 291 - 3 = 288 in the tiny one.
  v.endoftext = static_cast<std::uint32_t>(v.tokens.size() - 3);
  v.im_start = v.endoftext + 1;
  v.im_end = v.endoftext + 2;
  return v;
}

// embd must be a multiple of heads, since write() divides them for the width of a head: 256 / 4
// and 896 / 14 are both 64.
struct Shape {
  int layers, embd, ff, heads, kv_heads;
};

// Q4_K packs 256 values to a block and a row must fill whole blocks; Q4_0 needs multiples of 32.
// Rows of 256, 512 and 4864 (19 x 256) get Q4_K, while 896 leaves 128 over and gets Q4_0.
ggml_type weight_type(std::int64_t row) {
  return row % 256 == 0 ? GGML_TYPE_Q4_K : GGML_TYPE_Q4_0;
}

// Owns the two library contexts and the tensor bytes. The tensors merely point at those bytes, so
// the Writer must outlive the call that writes the file.
class Writer {
 public:
  explicit Writer(std::size_t tensors) {
    // The last argument, no_alloc, keeps tensor data out of this context, so its memory is sized
    // for descriptions alone. The count passed in must cover the calls to add(), with 8 spare.
    ggml_init_params params{ggml_tensor_overhead() * (tensors + 8), nullptr, true};
    ctx_ = ggml_init(params);
    gguf_ = gguf_init_empty();
  }
  ~Writer() {
    gguf_free(gguf_);
    ggml_free(ctx_);
  }
  // A copy would free both contexts twice.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  gguf_context* gguf() { return gguf_; }

  // A tensor of ne0 x ne1 values given by fill(i), stored as type.
  template <class Fill>
  void add(const std::string& name, ggml_type type, std::int64_t ne0, std::int64_t ne1, Fill fill) {
    std::vector<float> values(static_cast<std::size_t>(ne0 * ne1));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = fill(i);
    ggml_tensor* t = ne1 == 1 ? ggml_new_tensor_1d(ctx_, type, ne0) : ggml_new_tensor_2d(ctx_, type, ne0, ne1);
    ggml_set_name(t, name.c_str());
    // Growing storage_ moves the inner vectors but not their heap buffers, so the data pointers of
    // earlier tensors stay valid. The reference taken here lasts only until the next emplace_back.
    auto& data = storage_.emplace_back(ggml_nbytes(t));
    if (type == GGML_TYPE_F32) {
      std::memcpy(data.data(), values.data(), data.size());
    } else {
      // Quantizes from value 0, ne1 rows of ne0 values each, with no importance matrix.
      ggml_quantize_chunk(type, values.data(), data.data(), 0, ne1, ne0, nullptr);
    }
    // Must come before gguf_add_tensor, which records the tensor as it stands at that moment.
    t->data = data.data();
    gguf_add_tensor(gguf_, t);
  }

 private:
  ggml_context* ctx_ = nullptr;
  gguf_context* gguf_ = nullptr;
  std::vector<std::vector<std::uint8_t>> storage_;
};

}  // namespace

std::string tokenizer_json(const Options& options) {
  const Vocab v = vocabulary(options.half_b);
  nlohmann::ordered_json vocab = nlohmann::ordered_json::object();
  for (std::size_t id = 0; id < v.tokens.size(); ++id)
    if (v.types[id] == 1) vocab[v.tokens[id]] = id;
  nlohmann::ordered_json merges = nlohmann::ordered_json::array();
  for (const std::string& m : v.merges) {
    // Two strings in braces become the JSON array ["a", "b"], because the first is not followed by
    // a list of key and value pairs.
    if (options.merges_as_pairs) merges.push_back({m.substr(0, m.find(' ')), m.substr(m.find(' ') + 1)});
    else merges.push_back(m);
  }
  nlohmann::ordered_json added = nlohmann::ordered_json::array();
  auto add = [&](std::uint32_t id, const std::string& content) {
    added.push_back({{"id", id}, {"content", content}, {"single_word", false}, {"lstrip", false}, {"rstrip", false},
                     {"normalized", false}, {"special", true}});
  };
  add(v.endoftext, "<|endoftext|>");
  add(v.im_start, "<|im_start|>");
  // Leaving the token out affects the JSON alone: the GGUF file still lists it and names it as its
  // end token.
  if (options.end_token) add(v.im_end, "<|im_end|>");
  for (std::uint32_t i = 0; i < options.extra_ids; ++i)
    add(static_cast<std::uint32_t>(v.tokens.size() + i), "<|extra_" + std::to_string(i) + "|>");
  // use_regex is off because the Split step has already cut the text; the same object serves as
  // pre-tokenizer, post-processor and decoder.
  const nlohmann::ordered_json byte_level = {
      {"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}};
  nlohmann::ordered_json doc = {
      {"version", "1.0"},
      {"truncation", nullptr},
      {"padding", nullptr},
      {"added_tokens", added},
      {"normalizer", {{"type", "NFC"}}},
      {"pre_tokenizer",
       {{"type", "Sequence"},
        {"pretokenizers",
         {{{"type", "Split"}, {"pattern", {{"Regex", SPLIT}}}, {"behavior", "Isolated"}, {"invert", false}},
          byte_level}}}},
      {"post_processor", byte_level},
      {"decoder", byte_level},
      {"model",
       {{"type", "BPE"}, {"dropout", nullptr}, {"unk_token", nullptr}, {"continuing_subword_prefix", ""},
        {"end_of_word_suffix", ""}, {"fuse_unk", false}, {"byte_fallback", false}, {"ignore_merges", false},
        {"vocab", vocab}, {"merges", merges}}}};
  return doc.dump();
}

std::expected<void, std::string> write(const fs::path& folder, const Options& options) {
  const Vocab v = vocabulary(options.half_b);
  const Shape s = options.half_b ? Shape{24, 896, 4864, 14, 2} : Shape{2, 256, 512, 4, 2};
  const bool qwen2 = options.architecture == "qwen2";
  const std::int64_t n_vocab = static_cast<std::int64_t>(v.tokens.size());
  // Queries use the full width, while keys and values have just kv_heads heads: 64 x 2 = 128 in
  // both shapes.
  const std::int64_t head = s.embd / s.heads, kv = head * s.kv_heads;

  // Twelve tensors a layer with the three biases, and four outside the layers with output.bias;
  // the tiny shape reserves 2 x 12 + 4 = 28. A new tensor must be added to this sum.
  Writer w(static_cast<std::size_t>(s.layers) * 12 + 4);
  gguf_context* g = w.gguf();
  // Starts the key of each hyperparameter, so a file made for another architecture is consistent
  // in itself.
  const std::string a = options.architecture;
  gguf_set_val_str(g, "general.architecture", a.c_str());
  gguf_set_val_str(g, "general.name", "zarnu tiny");
  gguf_set_val_u32(g, (a + ".context_length").c_str(), 32768);
  gguf_set_val_u32(g, (a + ".embedding_length").c_str(), static_cast<std::uint32_t>(s.embd));
  gguf_set_val_u32(g, (a + ".block_count").c_str(), static_cast<std::uint32_t>(s.layers));
  gguf_set_val_u32(g, (a + ".feed_forward_length").c_str(), static_cast<std::uint32_t>(s.ff));
  gguf_set_val_u32(g, (a + ".attention.head_count").c_str(), static_cast<std::uint32_t>(s.heads));
  gguf_set_val_u32(g, (a + ".attention.head_count_kv").c_str(), static_cast<std::uint32_t>(s.kv_heads));
  gguf_set_val_f32(g, (a + ".attention.layer_norm_rms_epsilon").c_str(), 1e-6f);
  gguf_set_val_f32(g, (a + ".rope.freq_base").c_str(), 1e6f);
  gguf_set_val_str(g, "tokenizer.ggml.model", "gpt2");
  gguf_set_val_str(g, "tokenizer.ggml.pre", "qwen2");
  // These pointers look into v.tokens, which must not change before the array is handed over
  // below.
  std::vector<const char*> tokens;
  for (const std::string& t : v.tokens) tokens.push_back(t.c_str());
  gguf_set_arr_str(g, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
  gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, v.types.data(), v.types.size());
  std::vector<const char*> merges;
  for (const std::string& m : v.merges) merges.push_back(m.c_str());
  gguf_set_arr_str(g, "tokenizer.ggml.merges", merges.data(), merges.size());
  gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", v.im_end);
  gguf_set_val_u32(g, "tokenizer.ggml.padding_token_id", v.endoftext);
  gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", v.endoftext);
  gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", false);

  // The fixed seed repeats the weights from run to run. The tensors share one stream of numbers,
  // so adding, dropping or reordering a random one changes the values of those after it.
  std::mt19937 rng(20260910);
  std::uniform_real_distribution<float> spread(-0.08f, 0.08f);
  auto random = [&](std::size_t) { return spread(rng); };
  auto one = [](std::size_t) { return 1.0f; };
  auto zero = [](std::size_t) { return 0.0f; };
  w.add("token_embd.weight", weight_type(s.embd), s.embd, n_vocab, random);
  w.add("output_norm.weight", GGML_TYPE_F32, s.embd, 1, one);
  if (options.one_hot) {
    // With zero weights the scores equal the bias, 1 for token k and 0 for the rest, whatever the
    // layers compute. A k past the vocabulary would leave every score 0.
    const std::size_t k = *options.one_hot;
    w.add("output.weight", weight_type(s.embd), s.embd, n_vocab, zero);
    w.add("output.bias", GGML_TYPE_F32, n_vocab, 1, [k](std::size_t i) { return i == k ? 1.0f : 0.0f; });
  } else {
    w.add("output.weight", weight_type(s.embd), s.embd, n_vocab, random);
  }
  for (int i = 0; i < s.layers; ++i) {
    const std::string b = "blk." + std::to_string(i) + ".";
    w.add(b + "attn_norm.weight", GGML_TYPE_F32, s.embd, 1, one);
    w.add(b + "attn_q.weight", weight_type(s.embd), s.embd, s.embd, random);
    // The first size is the input width and the row length, the second the output width.
    w.add(b + "attn_k.weight", weight_type(s.embd), s.embd, kv, random);
    w.add(b + "attn_v.weight", weight_type(s.embd), s.embd, kv, random);
    if (qwen2) {
      w.add(b + "attn_q.bias", GGML_TYPE_F32, s.embd, 1, random);
      w.add(b + "attn_k.bias", GGML_TYPE_F32, kv, 1, random);
      w.add(b + "attn_v.bias", GGML_TYPE_F32, kv, 1, random);
    }
    w.add(b + "attn_output.weight", weight_type(s.embd), s.embd, s.embd, random);
    w.add(b + "ffn_norm.weight", GGML_TYPE_F32, s.embd, 1, one);
    w.add(b + "ffn_gate.weight", weight_type(s.embd), s.embd, s.ff, random);
    w.add(b + "ffn_up.weight", weight_type(s.embd), s.embd, s.ff, random);
    // The one matrix whose rows are ff long, so in the 0.5B shape it is Q4_K while the other
    // weight matrices are Q4_0.
    w.add(b + "ffn_down.weight", weight_type(s.ff), s.ff, s.embd, random);
  }
  // The error is not looked at: if the folder is missing, the write below fails and reports it.
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path model = folder / options.model_name;
  if (!gguf_write_to_file(g, model.c_str(), false)) return std::unexpected("could not write " + model.string());
  std::ofstream tok(folder / "tokenizer.json", std::ios::binary | std::ios::trunc);
  tok << tokenizer_json(options);
  // Flushing brings out errors in buffered data. It also fails when the file could not be opened,
  // as the stream keeps its failed state.
  if (!tok.flush()) return std::unexpected("could not write the tokenizer");
  return {};
}

}  // namespace zarnu::tiny
