// Which files of a folder take part, how headers meet a recipe, and the output names of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/mapping.hpp"
#include "batch/support.hpp"

namespace zarnu::batch {
namespace {

namespace fs = std::filesystem;

// Every file holds the same small CSV text, even b.Parquet, so the choice rests on the name.
// Extensions match whatever their case and .gz after .csv is accepted, while x.pq, notes.md and
// the hidden file drop out. The order is by byte, which puts B.tsv before a.CSV.
TEST(BatchFiles, OnlyReadableFilesDirectlyInTheFolderInPathOrder) {
  support::TempDir dir;
  for (const char* name : {"b.Parquet", "a.CSV", ".hidden.csv", "notes.md", "c.csv.gz", "B.tsv", "x.pq"})
    test::csv(dir, name, "a\n1\n");
  fs::create_directories(dir / "d.csv");
  test::csv(dir, "sub/e.csv", "a\n1\n");
  // A link to a file is listed under the link's own name; a link to a folder is left out even
  // though its name ends in .csv.
  fs::create_symlink(dir / "a.CSV", dir / "link.txt");
  fs::create_symlink(dir / "sub", dir / "folder.csv");

  std::vector<std::string> names;
  for (const auto& path : files_in(dir.path())) names.push_back(path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"B.tsv", "a.CSV", "b.Parquet", "c.csv.gz", "link.txt"}));
  EXPECT_TRUE(files_in(dir / "absent").empty());
}

TEST(BatchMapping, ProblemsRenamesMissingAndExtra) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    std::string recipe;
    MapPlan want;
  };
  // A fragment without its outer braces, so that a case can put its inputs in front of the ops.
  const std::string reads_customer =
      R"("ops":[{"type":"filter","col":"Customer","kind":"equals","value":"x"}])";
  // Each expected plan reads renames, missing, extra, problems. A refused rename leaves its source
  // unused: in the collision case Cust ends up in extra, and Customer is not missing because the
  // file already has it.
  const std::vector<Case> cases{
      {"a repeated header is named once",
       {"id", "id", "id", "k", "k"},
       R"({"ops":[]})",
       {{}, {}, {"id", "id", "id", "k", "k"},
        {"The file has more than one column called id.", "The file has more than one column called k."}}},
      {"two inputs for one recipe column, the second ignored even when absent",
       {"Cust", "x"},
       R"({"inputs":[["Cust","Customer"],["Client","Customer"]],)" + reads_customer + "}",
       {{{"Cust", "Customer"}}, {}, {"x"}, {"Two columns are both mapped to Customer."}}},
      {"a rename onto a column already there",
       {"Cust", "Customer"},
       R"({"inputs":[["Cust","Customer"]],)" + reads_customer + "}",
       {{}, {}, {"Cust"}, {"Renaming Cust to Customer would collide with a column already called Customer."}}},
      {"missing and extra come after the renames",
       {"Cust", "amount"},
       R"({"inputs":[["Cust","Customer"],["Gone","Region"]],"ops":[)"
       R"({"type":"filter","col":"Customer","kind":"equals","value":"x"},)"
       R"({"type":"filter","col":"Region","kind":"equals","value":"x"}]})",
       {{{"Cust", "Customer"}}, {"Region"}, {"amount"}, {}}},
      {"names are exact",
       {"customer"},
       "{" + reads_customer + "}",
       {{}, {"Customer"}, {"customer"}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MapPlan got = map_plan(c.headers, test::recipe(c.recipe));
    EXPECT_EQ(got.renames, c.want.renames);
    EXPECT_EQ(got.missing, c.want.missing);
    EXPECT_EQ(got.extra, c.want.extra);
    EXPECT_EQ(got.problems, c.want.problems);
  }
}

// Only the last extension is replaced, so sales.csv.gz keeps its inner .csv and becomes
// sales.csv.csv.
TEST(BatchOutputs, NamesAndTheClashesOfOneRun) {
  EXPECT_EQ(out_name("/in/sales.csv", "parquet"), "sales.parquet");
  EXPECT_EQ(out_name("/in/sales.csv.gz", "csv"), "sales.csv.csv");

  // The first file in the list to claim an output name keeps it. With csv as the format, sales.csv
  // claims its own name, and sales.parquet and sales.tsv, which would write the same one, each get
  // a message naming it.
  const std::vector<fs::path> files{"/in/a.txt", "/in/sales.csv", "/in/sales.parquet", "/in/sales.tsv"};
  const auto got = clashes(files, "csv");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_FALSE(got[0]);
  EXPECT_FALSE(got[1]);
  EXPECT_EQ(got[2], "sales.csv already writes sales.csv, so this file was not run.");
  EXPECT_EQ(got[3], "sales.csv already writes sales.csv, so this file was not run.");
}

}  // namespace
}  // namespace zarnu::batch
