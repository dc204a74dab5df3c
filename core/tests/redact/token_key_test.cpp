/*
 * Checks where the key behind hash tokens comes from. A token.key file in the data directory wins
 * if it holds one run of 64 hexadecimal digits; a missing or malformed file leads to a key derived
 * from the master key, and one that cannot be read is an error. A process keeps the first key it
 * gets, so each case runs through in_child and sets its data directory before asking.
 */
#include "redact/token_key.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "files/hex.hpp"
#include "redact/mask_sql.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"
#include "vault/master.hpp"

namespace zarnu::redact {
namespace {

using support::in_child;
using support::TempDir;
using support::write_text;

const std::string KEY_A = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string KEY_B(64, 'b');

// The label must be the one token_key derives with, or the fallback cases fail. The error text
// here starts differently from the one in key_or_error, so two failures cannot pass for equal
// keys.
std::string derived() {
  auto key = vault::purpose_key("token-v1");
  return key ? to_hex(key->bytes()) : "no derived key: " + key.error();
}

std::string key_or_error() {
  auto key = token_key();
  return key ? std::string(*key) : "error: " + key.error();
}

TEST(ViewTokenKey, FromTheFileElseDerivedFromTheMasterKey) {
  // No data directory has been set in this process, so there is no path to give.
  EXPECT_FALSE(token_key_path());
  struct Case {
    const char* what;
    std::optional<std::string> file;
    bool from_file;
  };
  // White space is trimmed at the ends only: two keys with a space between them are refused, not
  // cut to the first one. An empty file counts as a malformed key, not as an error.
  const std::vector<Case> cases = {
      {"a key with white space around it", "\n  " + KEY_A + " \t\n", true},
      {"no file", std::nullopt, false},
      {"63 digits", KEY_A.substr(1), false},
      {"not hexadecimal", std::string(64, 'g'), false},
      {"two keys", KEY_A + " " + KEY_A, false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.file) write_text(dir / "token.key", *c.file);
    in_child([&]() -> std::string {
      set_data_dir(dir.path());
      if (token_key_path() != dir.path() / "token.key") return "wrong path";
      const std::string key = key_or_error();
      // The derived key is computed in the child too, after the directory is set, so both sides
      // use the same master key.
      const std::string expected = c.from_file ? KEY_A : derived();
      if (key != expected) return "key " + key + ", expected " + expected;
      return "";
    });
  }
}

TEST(ViewTokenKey, DerivedKeyLastsAcrossRuns) {
  TempDir dir;
  std::string first;
  for (int run = 0; run < 2; ++run) {
    in_child([&]() -> std::string {
      set_data_dir(dir.path());
      const std::string key = key_or_error();
      if (key.size() != 64) return key;
      // The child hands its key back through a file, which the test reads once the run is over.
      write_text(dir / "seen", key);
      return "";
    });
    const std::string seen = support::read_text(dir / "seen");
    if (run == 0) first = seen;
    EXPECT_EQ(seen, first);
  }
  EXPECT_EQ(first.size(), 64u);
}

TEST(ViewTokenKey, UnreadableFileFailsEveryHashMask) {
  TempDir dir;
  // A directory with the key's name exists but cannot be read as a file, whatever rights the user
  // running the tests has.
  std::filesystem::create_directory(dir / "token.key");
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    auto key = token_key();
    if (key || key.error() != TOKEN_KEY_UNREADABLE) return "key made: " + key_or_error();
    auto hash = mask_sql("x", "hash");
    if (hash || hash.error() != "cannot read the token key") return "hash mask built";
    if (!mask_sql("x", "last4")) return "other modes fail too";
    // Nothing was kept: once the file reads, its key is the one used.
    std::filesystem::remove(dir / "token.key");
    write_text(dir / "token.key", KEY_A);
    if (key_or_error() != KEY_A) return "after repair: " + key_or_error();
    return "";
  });
}

TEST(ViewTokenKey, MadeOnceWhenManyThreadsAskAtOnce) {
  TempDir dir;
  write_text(dir / "token.key", KEY_A);
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    constexpr int THREADS = 16;
    // The latch holds each thread until all 16 have arrived, so that their first requests fall
    // close together.
    std::latch start(THREADS);
    std::vector<const char*> seen(THREADS, nullptr);
    std::vector<std::string> texts(THREADS);
    {
      // Leaving this block joins the jthreads, so the vectors are read only after the last write.
      // Each thread writes its own slot and needs no lock.
      std::vector<std::jthread> threads;
      for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          if (auto key = token_key()) {
            seen[i] = key->data();
            texts[i] = std::string(*key);
          }
        });
      }
    }
    for (int i = 0; i < THREADS; ++i) {
      if (texts[i] != KEY_A) return "thread " + std::to_string(i) + " read " + texts[i];
      // Equal texts could still be separate copies; equal addresses show that all threads were
      // given the one stored key.
      if (seen[i] != seen[0]) return "two holders";
    }
    // Made once: a key written later waits for the next run.
    write_text(dir / "token.key", KEY_B);
    if (key_or_error() != KEY_A) return "key changed within the run";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::redact
