// Real syntax trees of the pinned engine, checked in with the verdict each must get. Regenerate
// the trees with scripts/query-guard-corpus.sh after changing a text or the engine: an engine
// that parses a text differently fails here first.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "query_guard/guard.hpp"
#include "query_guard/parser.hpp"

namespace zarnu::query_guard {
namespace {

using nlohmann::json;

const std::filesystem::path CORPUS = std::filesystem::path(__FILE__).parent_path() / "corpus.json";

// The corpus's lookup paths stand for files of a session, whatever machine reads them.
bool corpus_owned(const std::filesystem::path& path) {
  return path == "/zarnu-corpus/zarnu-lookup-5e2b.parquet" || path == "/zarnu-corpus/zarnu-other.parquet";
}

std::string parsed_text(const json& entry) {
  const auto& text = entry.at("text").get_ref<const std::string&>();
  return entry.at("kind") == "formula" ? "SELECT (" + text + ")" : text;
}

std::optional<std::string> verdict_of(const json& entry, const json& tree) {
  return entry.at("kind") == "formula" ? formula_tree(tree, corpus_owned) : query_tree(tree);
}

json read_corpus() {
  std::ifstream in(CORPUS, std::ios::binary);
  json corpus = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  EXPECT_TRUE(corpus.is_array()) << CORPUS;
  return corpus.is_array() ? corpus : json::array();
}

// One entry to a line group, the tree compact, so an engine upgrade shows as a readable diff.
void write_corpus(const json& corpus) {
  std::ofstream out(CORPUS, std::ios::binary | std::ios::trunc);
  out << "[\n";
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const json& e = corpus[i];
    out << "  {\"name\": " << e.at("name").dump() << ", \"kind\": " << e.at("kind").dump()
        << ", \"verdict\": " << e.at("verdict").dump() << ",\n   \"text\": " << e.at("text").dump()
        << ",\n   \"tree\": " << e.value("tree", json()).dump() << "}" << (i + 1 < corpus.size() ? ",\n" : "\n");
  }
  out << "]\n";
}

TEST(Corpus, TheEngineStillGivesEveryStoredTree) {
  json corpus = read_corpus();
  ASSERT_FALSE(corpus.empty());
  const bool regenerate = getenv("ZARNU_WRITE_CORPUS") != nullptr;
  for (auto& entry : corpus) {
    auto tree = raw_tree(parsed_text(entry));
    ASSERT_TRUE(tree) << entry.at("name") << ": " << tree.error();
    if (regenerate) entry["tree"] = *tree;
    EXPECT_EQ(*tree, entry.value("tree", json())) << entry.at("name") << ": the engine's tree changed";
  }
  if (regenerate) write_corpus(corpus);
}

TEST(Corpus, EveryStoredTreeGetsItsVerdict) {
  json corpus = read_corpus();
  std::set<std::string> names;
  for (const auto& entry : corpus) {
    EXPECT_TRUE(names.insert(entry.at("name")).second) << "two entries named " << entry.at("name");
    const json& verdict = entry.at("verdict");
    auto refused = verdict_of(entry, entry.value("tree", json()));
    if (verdict.is_null())
      EXPECT_EQ(refused, std::nullopt) << entry.at("name");
    else
      EXPECT_EQ(refused, verdict.get<std::string>()) << entry.at("name");
  }
}

}  // namespace
}  // namespace zarnu::query_guard
