// Certificates and Bates numbers through the command runner: digests checked with openssl, saved certificates
// read by the JSON Schema, the fingerprint script and poppler, and files changed between two commands of a run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli_fixture.hpp"
#include "compliance/cli_session.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;
namespace fs = std::filesystem;

// Directory given by the build; it holds the JSON Schema and the fingerprint script used below.
const fs::path DATA = ZARNU_COMPLIANCE_DATA;

// Wraps a path in single quotes for the shell that popen starts. A quote inside closes the string,
// adds an escaped quote and opens it again, so a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A command's standard output; the test fails unless it ends with status 0.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // The output is read to its end before pclose, so the command is not cut off while it still
  // writes. Appending by count keeps zero bytes too.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

// With -r openssl prints the digest first and the file name after it; a SHA-256 digest takes 64
// hex digits.
std::string openssl_sha256(const fs::path& file) {
  return output_of("openssl dgst -sha256 -r " + quoted(file)).substr(0, 64);
}

// A reply without an error yields its whole text, so a failed comparison shows what came instead.
// The reply must be a JSON object, since value() throws on other types.
std::string err_of(const json& reply) {
  return reply.value("err", std::string("(no error: ") + reply.dump() + ")");
}

// Ids 1 to n, each row's id one more than its row id, and a group of three.
std::string numbered(int n) {
  std::string csv = "id,grp,note\n";
  // Row 1 is "1,b,n1", row 2 is in group c and row 3 in group a. Group a therefore holds the
  // multiples of three, and the row counts expected below follow from that.
  for (int i = 1; i <= n; ++i) csv += std::to_string(i) + "," + "abc"[i % 3] + ",n" + std::to_string(i) + "\n";
  return csv;
}

constexpr std::string_view CHANGED_VIEW =
    "The source changed since it was opened. Reopen it before creating a certificate.";
// The wording differs from the message for a view because a receipt also needs a new export once
// the source is reopened.
constexpr std::string_view CHANGED_RECEIPT =
    "The source changed since it was opened. Reopen and export again to create a certificate.";

// Offers two ways to drive the command runner. The helpers queue command lines and dialog answers,
// and run() hands both over at once; session() sends one command at a time, for tests that change
// a file between two commands. In both, the answers must stand in the order in which the dialogs
// ask for them, so a helper that queues a dialog command also queues its answer.
struct CertificateScripts : ::testing::Test {
  // Declared before `files`, whose initial value is taken from its root directory.
  testing::CliRunner cli;
  fs::path files = cli.root() / "files";
  std::vector<std::string> lines;
  json answers = json::array();

  void SetUp() override { fs::create_directories(files); }
  // Writes the text byte for byte, replacing an older file of that name. The stream is closed
  // before the path is returned, so the file can be hashed or opened at once.
  fs::path put(const std::string& name, const std::string& text) {
    std::ofstream(files / name, std::ios::binary) << text;
    return files / name;
  }
  // Returns the position of the line, which is also the position of its reply in the result of
  // run().
  std::size_t add(std::string line) {
    lines.push_back(std::move(line));
    return lines.size() - 1;
  }
  // Queues the dialog, the opening and a wait, so that lines added afterwards find the file
  // loaded.
  void open(const fs::path& file) {
    answers.push_back(file.string());
    add(cmd("pick_open", {{"options", json::object()}}));
    add(cmd("open_file", {{"path", file.string()}}));
    add(WAIT);
  }
  // Picks a destination in the save dialog. A command that writes to it later has to name the same
  // path.
  void grant(const fs::path& dest) {
    answers.push_back(dest.string());
    add(cmd("pick_save", {{"options", json::object()}}));
  }
  // The position returned is that of the export command, not of the dialog before it or the wait
  // after it.
  std::size_t export_view(const fs::path& dest) {
    grant(dest);
    const std::size_t at = add(cmd("export_view", {{"dest", dest.string()}, {"confirmed", true}}));
    add(WAIT);
    return at;
  }
  // Without a path the request is for the current view; with one it is for the receipt of that
  // exported file.
  static std::string certificate(const std::optional<fs::path>& exported = std::nullopt) {
    return cmd("get_compliance_certificate",
               {{"exportedPath", exported ? json(exported->string()) : json(nullptr)}});
  }
  std::vector<json> run() {
    auto result = cli.run(lines, answers);
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    // When the runner stops early the missing replies become null, so a test that indexes them
    // stays within the vector.
    result.replies.resize(lines.size());
    result.lines.resize(lines.size());
    // The raw lines are kept because parsing into json sorts the keys of an object, while a
    // fingerprint check needs the text in its written order.
    written = result.lines;
    return result.replies;
  }
  std::vector<std::string> written;  // the reply lines as the runner wrote them
  // A session of the runner that has opened the file; the dialogs answer `answers` after it.
  std::unique_ptr<testing::CliSession> session(const fs::path& file, json more = json::array()) {
    // The first dialog is the one that opens the file, so its answer goes before those of the
    // caller.
    json all = json::array({file.string()});
    for (auto& a : more) all.push_back(a);
    auto s = std::make_unique<testing::CliSession>(cli.root(), all);
    // EXPECT is used since a function that returns a value cannot contain a fatal ASSERT.
    EXPECT_TRUE(s->send(cmd("pick_open", {{"options", json::object()}})).contains("ok"));
    EXPECT_TRUE(s->send(cmd("open_file", {{"path", file.string()}})).contains("ok"));
    EXPECT_TRUE(s->send(WAIT).contains("ok"));
    return s;
  }
};

TEST_F(CertificateScripts, AnUnchangedTabIsCertifiedWithItsSourceDigestAndOneManifestRow) {
  const fs::path source = put("people.csv", numbered(40));
  open(source);
  const std::size_t plain = add(certificate());
  add(op({{"type", "filter"}, {"col", "grp"}, {"kind", "equals"}, {"value", "a"}}));
  // The columns are dropped in reverse name order, so the order of the manifest cannot come from
  // the order of the operations. The filter has to keep working although its own column is dropped
  // after it.
  add(op({{"type", "drop_column"}, {"col", "note"}}));
  add(op({{"type", "drop_column"}, {"col", "grp"}}));
  add(WAIT);
  const std::size_t changed = add(certificate());
  const auto r = run();

  ASSERT_TRUE(r[plain].contains("ok")) << r[plain];
  const json& c = r[plain]["ok"];
  // The manifest's sequence digest covers the recipe as compact JSON. This file must match it byte
  // for byte, without a newline at the end.
  const fs::path empty = put("empty-recipe.json", R"({"version":1,"name":null,"ops":[]})");
  ASSERT_EQ(c["transformation_manifest"].size(), 1u) << c;
  EXPECT_EQ(c["transformation_manifest"][0]["column"], "All columns");
  EXPECT_EQ(c["transformation_manifest"][0]["details"],
            "0 recorded operations; sequence SHA-256: " + openssl_sha256(empty));
  EXPECT_EQ(c["source_sha256"], openssl_sha256(source));
  EXPECT_EQ(c["source_filename"], "people.csv");
  EXPECT_EQ(c["source_bytes"], fs::file_size(source));
  EXPECT_EQ(c["source_rows"], 40);
  EXPECT_EQ(c["exported_rows"], 40);
  // No exported file was named and no numbers were stamped, so these keys are present with null
  // rather than left out.
  for (const char* key : {"exported_filename", "exported_path", "exported_sha256", "exported_bytes", "bates_range"})
    EXPECT_EQ(c[key], nullptr) << key;
  EXPECT_TRUE(c["cert_id"].get<std::string>().starts_with("CERT-ZARNU-"));
  // The reply is the fingerprinted text: a script of its own computes the same fingerprint from it.
  const fs::path saved = put("reply.json", nlohmann::ordered_json::parse(written[plain])["ok"].dump());
  // The output is compared as it is, so the script has to print the fingerprint without a newline.
  EXPECT_EQ(output_of("python3 " + quoted(DATA / "certificate_fingerprint.py") + " " + quoted(saved)),
            c["certificate_fingerprint"]);

  // The view's row count, not the file's; dropped columns in name order.
  ASSERT_TRUE(r[changed].contains("ok")) << r[changed];
  const json& f = r[changed]["ok"];
  // The multiples of three up to 40 are 3 to 39, which makes 13 rows.
  EXPECT_EQ(f["exported_rows"], 13);
  ASSERT_EQ(f["transformation_manifest"].size(), 3u) << f;
  // The filter counts among the three operations but gets no manifest row of its own; the two
  // dropped columns do.
  EXPECT_TRUE(f["transformation_manifest"][0]["details"].get<std::string>().starts_with("3 recorded operations; "));
  EXPECT_EQ(f["transformation_manifest"][1]["column"], "grp");
  EXPECT_EQ(f["transformation_manifest"][1]["operation"], "Column Withholding / Exclusion");
  EXPECT_EQ(f["transformation_manifest"][2]["column"], "note");
}

TEST_F(CertificateScripts, AReceiptIsVerifiedOnceAndAnsweredOnlyWhileItsFileIsUnchanged) {
  const fs::path source = put("goods.csv", numbered(25));
  const fs::path out = files / "out.csv", again = files / "again.csv";
  // One answer for each export below, in order: the first destination once and the second twice.
  auto s = session(source, json::array({out.string(), again.string(), again.string()}));
  // Returns the reply to the export command itself. That reply tells that the export started, not
  // that it succeeded, which is why the wait follows before a receipt is requested.
  auto export_to = [&](const fs::path& dest) {
    EXPECT_TRUE(s->send(cmd("pick_save", {{"options", json::object()}})).contains("ok"));
    const json started = s->send(cmd("export_view", {{"dest", dest.string()}, {"confirmed", true}}));
    EXPECT_TRUE(s->send(WAIT).contains("ok"));
    return started;
  };
  ASSERT_TRUE(s->send(op({{"type", "filter"}, {"col", "grp"}, {"kind", "equals"}, {"value", "b"}})).contains("ok"));
  ASSERT_TRUE(export_to(out).contains("ok"));

  // The second request must give the same answer as the first, after the receipt has already been
  // verified once.
  for (int request = 0; request < 2; ++request) {
    const json r = s->send(certificate(out));
    ASSERT_TRUE(r.contains("ok")) << r;
    EXPECT_EQ(r["ok"]["source_sha256"], openssl_sha256(source));
    EXPECT_EQ(r["ok"]["exported_sha256"], openssl_sha256(out));
    EXPECT_EQ(r["ok"]["exported_bytes"], fs::file_size(out));
    EXPECT_EQ(r["ok"]["exported_path"], out.string());
    EXPECT_EQ(r["ok"]["exported_filename"], "out.csv");
    // Group b holds ids 1, 4, 7 and so on up to 25, which is 9 rows.
    EXPECT_EQ(r["ok"]["exported_rows"], 9);
  }
  EXPECT_EQ(err_of(s->send(certificate(files / "never.csv"))),
            "This file has no receipt in this session. Export the view again to create one.");
  // Appending changes the exported file after its receipt was made, while the source stays as it
  // was.
  std::ofstream(out, std::ios::binary | std::ios::app) << "99,b,late\n";
  EXPECT_EQ(err_of(s->send(certificate(out))),
            "The exported file changed after it was saved. Export again to create a new receipt.");

  // A new export to the same destination takes the old receipt away, even when it then fails.
  ASSERT_TRUE(export_to(again).contains("ok"));
  ASSERT_TRUE(s->send(certificate(again)).contains("ok"));
  // A directory in place of the file makes the second export fail after it has started, so its
  // start is still answered with ok. The receipt of the first export must be gone by then, or the
  // request would be judged against it.
  fs::remove(again);
  fs::create_directory(again);
  ASSERT_TRUE(export_to(again).contains("ok"));
  EXPECT_EQ(err_of(s->send(certificate(again))),
            "This file has no receipt in this session. Export the view again to create one.");
}

TEST_F(CertificateScripts, ASourceTouchedSinceItWasOpenedIsNotCertified) {
  const fs::path source = put("kept.csv", numbered(10));
  const fs::path out = files / "kept-out.csv";
  auto s = session(source, json::array({out.string()}));
  ASSERT_TRUE(s->send(cmd("pick_save", {{"options", json::object()}})).contains("ok"));
  ASSERT_TRUE(s->send(cmd("export_view", {{"dest", out.string()}, {"confirmed", true}})).contains("ok"));
  ASSERT_TRUE(s->send(WAIT).contains("ok"));

  // Same size, same modification time: only the change time tells.
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  {
    // Opened for reading and writing, the file is changed in place and not truncated. Offset 6 is
    // the second comma of the header, and replacing that one byte keeps the size. The block closes
    // the stream before the times are put back, since a later write would set the modification
    // time again.
    std::fstream f(source, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(6);
    f.put('9');
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Restores the access and modification times. The system sets the change time itself during this
  // call, and utimensat has no way to set it back.
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  // The export was not touched, yet its receipt is refused too, because it also vouches for the
  // source it was made from.
  EXPECT_EQ(err_of(s->send(certificate())), CHANGED_VIEW);
  EXPECT_EQ(err_of(s->send(certificate(out))), CHANGED_RECEIPT);
}

TEST_F(CertificateScripts, ASavedOverSourceIsNotTakenForTheOriginal) {
  const fs::path source = put("saved.csv", numbered(6));
  open(source);
  add(op({{"type", "filter"}, {"col", "grp"}, {"kind", "equals"}, {"value", "a"}}));
  add(WAIT);
  // Answers the confirmation that save_in_place asks for, after the answer for opening the file
  // has been used.
  answers.push_back("Save");
  const std::size_t saved = add(cmd("save_in_place"));
  const std::size_t after = add(certificate());
  const auto r = run();
  ASSERT_TRUE(r[saved].contains("ok")) << r[saved];
  // Only rows 3 and 6 pass the filter, so saving replaces the six rows on disk. A change made by
  // the program itself is refused just like one from outside.
  EXPECT_EQ(err_of(r[after]), CHANGED_VIEW);
}

TEST_F(CertificateScripts, ANewFileTabHasNoSourceToVerify) {
  const fs::path out = files / "new-out.csv";
  // A null path makes a tab that exists in memory, so no dialog is asked and no answer is queued
  // for it.
  add(cmd("new_file", {{"path", nullptr}, {"headers", {"x", "y"}}}));
  add(WAIT);
  const std::size_t view = add(certificate());
  export_view(out);
  const std::size_t receipt = add(certificate(out));
  const auto r = run();
  ASSERT_TRUE(r[view].contains("ok")) << r[view];
  // The view is still certified, with a fixed word in place of a digest, an empty path and a size
  // of 0. The receipt of its export is refused, because there is no original file to check it
  // against.
  EXPECT_EQ(r[view]["ok"]["source_sha256"], "memory_source");
  EXPECT_EQ(r[view]["ok"]["source_path"], "");
  EXPECT_EQ(r[view]["ok"]["source_bytes"], 0);
  EXPECT_EQ(err_of(r[receipt]), "The original file is unavailable for verification.");
}

TEST_F(CertificateScripts, SavedCertificatesAreReadBackAndTheSignatureVerifies) {
  const fs::path source = put("a.csv", numbered(12)), other = put("b.csv", numbered(3));
  // The file opened last is the current tab, so the mask and the numbers go to the 12 rows of
  // a.csv while b.csv stays open beside it.
  open(other);
  open(source);
  add(op({{"type", "mask"}, {"col", "note"}, {"mode", "initials"}}));
  add(cmd("apply_bates", {{"prefix", "DOC"}, {"start", 1}, {"digits", 6}, {"suffix", ""}, {"colName", ""}}));
  add(WAIT);
  const fs::path html = files / "c.html", json_file = files / "c.json", pdf = files / "c.pdf";
  const fs::path signed_file = files / "signed.json";
  // Both open files are picked as destinations too, so the refusals expected below come from their
  // being open.
  for (const fs::path& dest : {html, json_file, signed_file, pdf, source, other}) grant(dest);
  // Fills the arguments a test leaves out with null, so each call names just what it is about, and
  // returns the position of the command.
  auto write = [&](json args) {
    for (const char* key : {"destHtml", "destJson", "destPdf", "exportedPath", "attestName", "attestRole"})
      if (!args.contains(key)) args[key] = nullptr;
    return add(cmd("export_compliance_certificate", args));
  };
  const std::size_t none = write({{"attestName", "Pat"}});
  // Both destinations are open files and the error names the HTML one, so HTML is checked before
  // JSON. The next call has a free HTML path and shows in the same way that JSON is checked before
  // PDF.
  const std::size_t html_first = write({{"destHtml", other.string()}, {"destJson", source.string()}});
  const std::size_t json_next = write({{"destHtml", html.string()}, {"destJson", source.string()}, {"destPdf", other.string()}});
  // A name of nothing but spaces counts as no name: the certificate is written, but without an
  // attestation.
  const std::size_t blank = write({{"destJson", json_file.string()}, {"attestName", "   "}});
  const std::size_t written = write({{"destHtml", html.string()}, {"destJson", signed_file.string()}, {"destPdf", pdf.string()},
                                     {"attestName", "Pat Doe"}, {"attestRole", "Records officer"}});
  const auto r = run();

  EXPECT_EQ(err_of(r[none]), "Choose where to save the certificate.");
  EXPECT_NE(err_of(r[html_first]).find("b.csv is open in Zarnu."), std::string::npos) << r[html_first];
  EXPECT_NE(err_of(r[json_next]).find("a.csv is open in Zarnu."), std::string::npos) << r[json_next];
  ASSERT_TRUE(r[blank].contains("ok")) << r[blank];
  ASSERT_TRUE(r[written].contains("ok")) << r[written];

  // The JSON file: the schema, the fingerprint recomputed by a script of its own, unsigned for a blank name.
  output_of("python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
            "json.load(open(sys.argv[2])))' " + quoted(json_file) + " " + quoted(DATA / "certificate.schema.json"));
  std::stringstream text;
  text << std::ifstream(json_file).rdbuf();
  const json saved = json::parse(text.str());
  EXPECT_EQ(output_of("python3 " + quoted(DATA / "certificate_fingerprint.py") + " " + quoted(json_file)),
            saved["certificate_fingerprint"]);
  EXPECT_EQ(saved["attestation"], nullptr);
  // Start 1 with six digits over 12 rows runs from DOC000001 to DOC000012. The empty column name
  // given above becomes Bates_No.
  EXPECT_EQ(saved["bates_range"], "DOC000001 to DOC000012");
  ASSERT_EQ(saved["transformation_manifest"].size(), 3u) << saved;
  // The mask was applied first, yet its row comes after that of the numbers.
  EXPECT_EQ(saved["transformation_manifest"][1]["column"], "Bates_No");
  EXPECT_EQ(saved["transformation_manifest"][1]["details"], "Sequential identifier prepended, 12 rows");
  EXPECT_EQ(saved["transformation_manifest"][2]["operation"], "Name Reduction to Initials");

  // The signature checked by openssl against the public key it names; the page shows both.
  const fs::path check = put("check.py", R"(import base64, json, sys
a = json.load(open(sys.argv[1], encoding="utf-8"))["attestation"]
key = a["public_key"]
pad = lambda s: s + "=" * (-len(s) % 4)
payload, signature = a["signature"].split(".")
open(sys.argv[2] + "/payload", "wb").write(base64.b64decode(pad(payload)))
open(sys.argv[2] + "/signature", "wb").write(base64.b64decode(pad(signature)))
open(sys.argv[2] + "/key.der", "wb").write(bytes.fromhex("302a300506032b6570032100" + key))
print(base64.b64decode(pad(payload)).decode("utf-8"))
)");
  // The script splits the signature field at its dot into payload and signature and decodes both
  // from base64, after padding each to a multiple of four characters; a length of 86 gets two. It
  // puts a fixed prefix before the raw public key so that openssl can load it as a DER file, and
  // prints the payload.
  const std::string payload = output_of("python3 " + quoted(check) + " " + quoted(signed_file) + " " + quoted(files));
  EXPECT_NE(payload.find("\"Pat Doe\",\"Records officer\""), std::string::npos) << payload;
  // With -rawin openssl receives the payload itself and not a digest of it. The result is searched
  // for in the output because the text may hold more than that line.
  EXPECT_NE(output_of("openssl pkeyutl -verify -pubin -keyform DER -inkey " + quoted(files / "key.der") +
                      " -rawin -in " + quoted(files / "payload") + " -sigfile " + quoted(files / "signature"))
                .find("Signature Verified Successfully"),
            std::string::npos);
  std::stringstream page;
  page << std::ifstream(html).rdbuf();
  std::stringstream signed_text;
  signed_text << std::ifstream(signed_file).rdbuf();
  // The page and this JSON file come from the same command, so they must carry the same public
  // key.
  const json attestation = json::parse(signed_text.str())["attestation"];
  EXPECT_NE(page.str().find(attestation["public_key"].get<std::string>()), std::string::npos);

  // The PDF as poppler reads it, and a picture of its page.
  const std::string laid_out = output_of("pdftotext -layout " + quoted(pdf) + " -");
  EXPECT_NE(laid_out.find("Pat Doe"), std::string::npos) << laid_out;
  EXPECT_NE(laid_out.find("DOC000001 to DOC000012"), std::string::npos) << laid_out;
  // With -singlefile the picture is named page.png without a page number, which is the name read
  // next.
  output_of("pdftoppm -r 60 -png -singlefile " + quoted(pdf) + " " + quoted(files / "page"));
  EXPECT_GT(fs::file_size(files / "page.png"), 1000u);
}

TEST_F(CertificateScripts, BatesNumbersStayWithTheirRowsAndTheRangeIsOfTheRowsDescribed) {
  const fs::path source = put("rows.csv", numbered(12));
  open(source);
  const json defaults = {{"prefix", "DOC"}, {"start", 1}, {"digits", 6}, {"suffix", ""}, {"colName", ""}};
  // Each call states just the arguments it is about; the rest come from the defaults.
  auto bates = [&](json args) {
    for (const auto& [key, value] : defaults.items())
      if (!args.contains(key)) args[key] = value;
    return add(cmd("apply_bates", args));
  };
  // The three parameter checks in their order, then the start cap and the width.
  const std::vector<std::size_t> refused = {
      bates({{"prefix", "O'Neil"}, {"start", 0}, {"digits", 0}}), bates({{"start", 0}, {"digits", 0}}),
      bates({{"digits", 21}}), bates({{"start", 1'000'000'000'000'001}}), bates({{"digits", 1}})};
  // Asked after the five refused calls and before the first accepted one, so an operation left
  // behind by a refusal would show up here.
  const std::size_t recipe = add(cmd("get_recipe", {{"nodeId", nullptr}, {"limit", nullptr}}));
  // A quotation mark is accepted in the suffix although the prefix refuses it, and the blanks
  // around the column name are trimmed, as the manifest shows further down.
  const std::size_t applied = bates({{"suffix", "'s"}, {"colName", "  Doc No "}});
  add(WAIT);
  const std::size_t first = add(cmd("fetch_rows", {{"start", 0}, {"count", 12}}));
  // Sorting, filtering and deleting come after the numbering. If numbers followed the position in
  // the view, they would now differ from the ones given first.
  add(op({{"type", "sort"}, {"col", "id"}, {"desc", true}}));
  add(op({{"type", "filter"}, {"col", "grp"}, {"kind", "not_equals"}, {"value", "a"}}));
  add(op({{"type", "delete_rows"}, {"rids", {1}}}));
  add(WAIT);
  const std::size_t kept = add(cmd("fetch_rows", {{"start", 0}, {"count", 12}}));
  const std::size_t view = add(certificate());
  const fs::path out = files / "bates.csv";
  export_view(out);
  const std::size_t receipt = add(certificate(out));
  // The second column is numbered while rows are hidden and one is deleted, so its range shows
  // whether those rows still take up numbers.
  const std::size_t second = bates({{"prefix", "X-"}, {"start", 500}, {"digits", 4}, {"colName", "Box"}});
  add(WAIT);
  const std::size_t two = add(certificate());
  const auto r = run();

  // This call is wrong in prefix, start and digits, and the next in start and digits; each answer
  // names the first fault in that order.
  EXPECT_EQ(err_of(r[refused[0]]), "The prefix cannot contain a quotation mark or a semicolon.");
  EXPECT_EQ(err_of(r[refused[1]]), "The starting number must be 1 or more.");
  EXPECT_EQ(err_of(r[refused[2]]), "Digits must be between 1 and 20.");
  EXPECT_EQ(err_of(r[refused[3]]), "The starting number must be at most 1,000,000,000,000,000.");
  // The numbers run from 1 to 12, and 12 does not fit in one digit.
  EXPECT_EQ(err_of(r[refused[4]]), "Digits must be at least 2 so that every row gets its own number.");
  ASSERT_TRUE(r[recipe].contains("ok")) << r[recipe];
  EXPECT_EQ(r[recipe]["ok"]["ops"].size(), 0u) << "nothing recorded on a refusal";
  ASSERT_TRUE(r[applied].contains("ok")) << r[applied];

  // The number is the row's: row id + start, next to the id it was read with.
  ASSERT_TRUE(r[first].contains("ok")) << r[first];
  const json& rows = r[first]["ok"]["rows"];
  // Stops here when rows are missing, because indexing a constant JSON array past its end is not
  // checked.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0]["cells"][0], "DOC000001's");
  // Row id 9 plus the start 1 gives 10.
  EXPECT_EQ(rows[9]["cells"][0], "DOC000010's");
  std::vector<std::string> numbers;
  for (const auto& row : r[kept]["ok"]["rows"]) {
    // The numbers stand in front, which moves the id to cell 1. With a start of 1 the number
    // equals the id, since the id is one more than the row id.
    const int id = std::stoi(row["cells"][1].get<std::string>());
    char expected[32];
    std::snprintf(expected, sizeof expected, "DOC%06d's", id);
    EXPECT_EQ(row["cells"][0], expected);
    numbers.push_back(row["cells"][0]);
  }
  // Ids 12 down to 1 without the group "a" (3, 6, 9, 12) and without row id 1 (id 2).
  EXPECT_EQ(numbers.size(), 7u);
  EXPECT_EQ(numbers.front(), "DOC000011's");
  EXPECT_EQ(numbers.back(), "DOC000001's");

  // The range is the lowest and highest number among the rows described.
  ASSERT_TRUE(r[view].contains("ok")) << r[view];
  EXPECT_EQ(r[view]["ok"]["bates_range"], "DOC000001's to DOC000011's");
  EXPECT_EQ(r[view]["ok"]["exported_rows"], 7);
  ASSERT_TRUE(r[receipt].contains("ok")) << r[receipt];
  EXPECT_EQ(r[receipt]["ok"]["bates_range"], "DOC000001's to DOC000011's");
  ASSERT_TRUE(r[second].contains("ok")) << r[second];
  ASSERT_TRUE(r[two].contains("ok")) << r[two];
  const json& manifest = r[two]["ok"]["transformation_manifest"];
  std::vector<std::string> stamped;
  for (const auto& row : manifest)
    if (row["operation"] == "Sequential Bates Stamping") stamped.push_back(row["column"]);
  // The columns are listed in the order they were stamped; by name, Box would come first.
  EXPECT_EQ(stamped, (std::vector<std::string>{"Doc No", "Box"}));
  // The range is that of the column stamped last. Row ids 0 to 10 are the lowest and highest left,
  // so 500 plus each gives 0500 and 0510; rows out of view leave gaps between them.
  EXPECT_EQ(r[two]["ok"]["bates_range"], "X-0500 to X-0510");
}

}  // namespace
}  // namespace zarnu::commands
