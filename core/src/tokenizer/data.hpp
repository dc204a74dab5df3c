#pragma once

// What a loaded tokenizer holds; shared by its reader and its encoder.

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tokenizer/tokenizer.hpp"

namespace zarnu::tokenizer {

enum class Kind : std::uint8_t { none, plain, added, special };

struct Tokenizer::Data {
  std::unordered_map<std::string, std::uint32_t> vocab;  // mapped token text to id, added tokens included
  std::vector<std::string> texts;                        // by id
  std::vector<Kind> kinds;                               // by id
  std::vector<std::string> added_plain;                  // added tokens matched inside plain text, longest first
  std::unordered_map<std::string, std::uint32_t> ranks;  // "left right" to merge rank
  bool ignore_merges = false;
  bool nfc = false;
  std::unique_ptr<icu::RegexPattern> split;
  std::uint32_t max_id = 0;

  // Pieces already encoded; bounded, cleared when full.
  std::mutex cache_mutex;
  std::unordered_map<std::string, std::vector<std::uint32_t>> cache;
};

}  // namespace zarnu::tokenizer
