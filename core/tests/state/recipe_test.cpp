/*
 * Checks recipes, which are named lists of operations, first as JSON and then as files on disk.
 * The JSON tests run the same inputs through the text reader and the parsed-value reader. The file
 * tests work in a temporary folder made anew for each test and cover saving, reopening, the size
 * limit and the refusals. Saving and opening have to agree on that limit, since a saved recipe
 * must be readable again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "state/op_table.hpp"
#include "state/recipe.hpp"
#include "state/recipe_file.hpp"

namespace zarnu::state {
namespace {

namespace fs = std::filesystem;

// Follows the order of op_tags, because the reader's message lists the tags in that order.
std::string every_tag() {
  std::string out;
  for (auto tag : op_tags) out += (out.empty() ? "`" : ", `") + std::string(tag) + "`";
  return out;
}

TEST(Recipe, WrittenForms) {
  // A missing version becomes 1, a missing name is written as null, and empty inputs are not
  // written at all.
  EXPECT_EQ(Recipe::from_text(R"({"ops":[]})")->compact(), R"({"version":1,"name":null,"ops":[]})");
  Recipe r;
  r.name = "Tidy";
  r.inputs = {{"a", "b"}};
  r.ops = {Op::Sort{"a", true}, Op::Unsort{}};
  EXPECT_EQ(r.compact(),
            R"({"version":1,"name":"Tidy","inputs":[["a","b"]],"ops":[{"type":"sort","col":"a","desc":true},)"
            R"({"type":"unsort"}]})");
  // With the inputs cleared, the expected pretty text goes straight from "name" to "ops".
  r.inputs.clear();
  EXPECT_EQ(r.pretty(),
            "{\n"
            "  \"version\": 1,\n"
            "  \"name\": \"Tidy\",\n"
            "  \"ops\": [\n"
            "    {\n"
            "      \"type\": \"sort\",\n"
            "      \"col\": \"a\",\n"
            "      \"desc\": true\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"unsort\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(Recipe::from_text(r.pretty()), r);
  EXPECT_EQ(Recipe::from_text(r.compact()), r);
}

TEST(Recipe, ReadingOnBothRoads) {
  // One input with the outcome expected from each reader, so that differences between them stand
  // side by side.
  struct Case {
    std::string text;
    std::string from_text;      // the compact text read back, or the error
    std::string from_argument;  // the same on the argument road
  };
  const std::string empty = R"({"version":1,"name":null,"ops":[]})";
  // A version of 2 is accepted and kept; only the 32-bit range is enforced, so 4294967296 is one
  // too many. The array form needs exactly four elements in the order version, name, inputs, ops:
  // three are reported as length 3 and five as too many. Duplicate "ops" fails only in text, as a
  // parsed value no longer holds both.
  const Case cases[] = {
      {R"({"ops":[],"comment":"x","author":{"a":[1]}})", empty, empty},
      {R"({"name":null,"ops":[]})", empty, empty},
      {R"({"ops":[],"version":2})", R"({"version":2,"name":null,"ops":[]})", R"({"version":2,"name":null,"ops":[]})"},
      {R"({"version":-1,"ops":[]})", "invalid value: integer `-1`, expected u32 at line 1 column 13",
       "invalid value: integer `-1`, expected u32"},
      {R"({"version":4294967296,"ops":[]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":1,"name":"n"})", "missing field `ops` at line 1 column 24", "missing field `ops`"},
      {R"({"ops":[],"ops":[]})", "duplicate field `ops` at line 1 column 15", empty},
      {R"({"ops":[{"type":"sort","col":"a"}]})", "missing field `desc` at line 1 column 33", "missing field `desc`"},
      {R"({"inputs":[["a"]],"ops":[]})", "invalid length 1, expected a tuple of size 2 at line 1 column 16",
       "invalid length 1, expected a tuple of size 2"},
      {R"("x")", R"(invalid type: string "x", expected struct Recipe at line 1 column 3)",
       R"(invalid type: string "x", expected struct Recipe)"},
      {R"([1,"n",[],[]])", R"({"version":1,"name":"n","ops":[]})", R"({"version":1,"name":"n","ops":[]})"},
      {"[1,null,[]]", "invalid length 3, expected struct Recipe with 4 elements at line 1 column 11",
       "invalid length 3, expected struct Recipe with 4 elements"},
      {"[1,null,[],[],5]", "invalid length 5, expected fewer elements in array at line 1 column 16",
       "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto t = Recipe::from_text(c.text);
    EXPECT_EQ(t ? t->compact() : t.error(), c.from_text) << c.text;
    auto a = Recipe::from_value(nlohmann::json::parse(c.text));
    EXPECT_EQ(a ? a->compact() : a.error(), c.from_argument) << c.text;
  }
  EXPECT_EQ(Recipe::from_text(R"({"ops":[]} x)").error(), "trailing characters at line 1 column 12");
  EXPECT_EQ(Recipe::from_command(nlohmann::json::parse(R"({"tabs":[]})"), "apply_recipe").error(),
            "invalid args `recipe` for command `apply_recipe`: command apply_recipe missing required key recipe");
  // An operation with an unknown tag inside the list, then the text breaks off.
  EXPECT_EQ(
      Recipe::from_text("{\n  \"ops\": [\n    {\"type\": \"unsort\"},\n    {\"type\": \"nope\", \"col\": }").error(),
      "unknown variant `nope`, expected one of " + every_tag() + " at line 4 column 19");
  // The error inside the recipe comes without a position, because the argument has already been
  // parsed.
  EXPECT_EQ(Recipe::from_command(nlohmann::json::parse(R"({"recipe":{"name":"x"}})"), "batch_run").error(),
            "invalid args `recipe` for command `batch_run`: missing field `ops`");
  EXPECT_TRUE(Recipe::from_command(nlohmann::json::parse(R"({"recipe":{"ops":[]}})"), "batch_run"));
}

// Gives each test its own empty folder, so that counting the files in it shows exactly what the
// test left behind.
class RecipeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zarnu-recipe-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and the path is stored only after the call has succeeded.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path put(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. Binary mode keeps the bytes, and so the sizes, as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(RecipeFile, SavesPrettyAndOpensWhatItSaved) {
  Recipe r;
  r.name = "Clean up";
  r.ops = {Op::Filter{"City", "one_of", "Paris\x01Rome"}, Op::MoveRows{{1}, std::nullopt}};
  // The destination already exists, so the save has to replace a file and not just create one.
  fs::path dest = put("recipe.json", "old content");
  ASSERT_TRUE(save_recipe(dest, r));
  EXPECT_EQ(slurp(dest), r.pretty());
  EXPECT_EQ(open_recipe(dest), r);
  // Only the destination is left in the folder: the staged file went into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // A recipe without steps is refused before anything is created, which the next check confirms.
  EXPECT_EQ(save_recipe(dir_ / "none.json", Recipe{}).error(), "Choose at least one step to save.");
  EXPECT_FALSE(fs::exists(dir_ / "none.json"));
  // Saving does not create a missing parent folder; the failure comes back as an error with a
  // fixed prefix.
  auto nowhere = save_recipe(dir_ / "missing" / "r.json", r);
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().starts_with("cannot write recipe: ")) << nowhere.error();
}

TEST_F(RecipeFile, SavesOnlyWhatItCanReadBack) {
  // A recipe whose file would pass the read limit by a little, and one just inside it.
  auto of_size = [](std::size_t target) {
    Recipe r;
    r.ops = {Op::Filter{"City", "one_of", "x"}};
    // Measures the file with a single x in the value. Each further x adds one byte, so target -
    // base + 1 of them give exactly the target: with a base of 100 and a target of 150, 51 are
    // used. The target must not be smaller than the base, or the unsigned subtraction would wrap.
    const std::size_t base = r.pretty().size();
    r.ops = {Op::Filter{"City", "one_of", std::string(target - base + 1, 'x')}};
    return r;
  };
  Recipe over = of_size(recipe_file_cap + 1);
  // Confirms the arithmetic first, since the limit checks below mean nothing if the size is off by
  // one.
  ASSERT_EQ(over.pretty().size(), recipe_file_cap + 1);
  fs::path dest = put("recipe.json", "old content");
  EXPECT_EQ(save_recipe(dest, over).error(), "cannot write recipe: This file is too large for this operation.");
  // A refused save must leave the earlier file as it was, and the count after it shows that no
  // staged file stays behind.
  EXPECT_EQ(slurp(dest), "old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // The limit is inclusive: exactly recipe_file_cap bytes can be both saved and opened.
  Recipe at = of_size(recipe_file_cap);
  ASSERT_TRUE(save_recipe(dest, at));
  EXPECT_EQ(open_recipe(dest), at);
}

TEST_F(RecipeFile, OpensTheThreeFormsAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::string result;  // compact text of the recipe, or the refusal
  };
  const std::string not_recipe = "This file is not a Zarnu recipe.";
  // The accepted forms are the object, the four-element array and a bare list of operations, whose
  // entries may themselves be objects or arrays. An empty array counts as a list with no steps.
  // Blanks around the recipe are fine, but a lone operation, trailing text, a faulty step or an
  // empty file all give the same general message, without the reader's detail.
  const Case cases[] = {
      {R"({"version":1,"name":"n","ops":[{"type":"unsort"}]})",
       R"({"version":1,"name":"n","ops":[{"type":"unsort"}]})"},
      {R"([1,"n",[],[{"type":"unsort"}]])", R"({"version":1,"name":"n","ops":[{"type":"unsort"}]})"},
      {R"([{"type":"sort","col":"a","desc":true},["unsort"]])",
       R"({"version":1,"name":null,"ops":[{"type":"sort","col":"a","desc":true},{"type":"unsort"}]})"},
      {"[]", R"({"version":1,"name":null,"ops":[]})"},
      {"  {\"ops\":[]}\r\n\t ", R"({"version":1,"name":null,"ops":[]})"},
      {R"({"type":"sort","col":"a","desc":true})", not_recipe},
      {R"({"ops":[]} trailing)", not_recipe},
      {R"([{"type":"sort","col":"a"}])", not_recipe},
      {"", not_recipe},
  };
  for (const auto& c : cases) {
    auto r = open_recipe(put("r.json", c.text));
    EXPECT_EQ(r ? r->compact() : r.error(), c.result) << c.text;
  }
  auto missing = open_recipe(dir_ / "absent.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot read recipe: ")) << missing.error();

  // The padding alone is as long as the limit, so the text around it pushes the file over. An
  // unknown member like "pad" would otherwise be ignored.
  std::string big = R"({"ops":[],"pad":")" + std::string(recipe_file_cap, 'x') + "\"}";
  EXPECT_EQ(open_recipe(put("big.json", big)).error(),
            "cannot read recipe: This file is too large for this operation.");
  std::string at_cap = R"({"ops":[],"pad":")";
  // Two bytes are held back for the closing quote and brace. The opening part is 17 bytes, so the
  // padding is the limit less 19 and the whole file lands exactly on the limit.
  at_cap += std::string(recipe_file_cap - at_cap.size() - 2, 'x') + "\"}";
  ASSERT_EQ(at_cap.size(), recipe_file_cap);
  EXPECT_TRUE(open_recipe(put("cap.json", at_cap)));
}

}  // namespace
}  // namespace zarnu::state
