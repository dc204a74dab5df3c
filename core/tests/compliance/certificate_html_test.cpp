/*
 * Renders the two shared fixture certificates to HTML and checks the page as text, mostly by how
 * often a fragment occurs: once for a shown value, zero for a card that must be absent. The full
 * record exercises escaping and each optional card, and the bare one the placeholder row and the
 * missing cards. The last test saves the page and has a Python script parse it, so escaping is
 * also judged by a reader other than the string checks here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "certificate_fixtures.hpp"
#include "compliance/certificate_html.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::compliance {
namespace {

using support::TempDir;
using support::write_text;
using test::data_folder;
using test::output_of;
using test::shell_quote;

// Counts matches that do not overlap, since each search resumes after the whole previous match:
// "aa" in "aaaa" counts 2. The part must not be empty, as the search would then stay at the same
// place and the loop would not end.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(CertificateHtml, EscapeReplacesTheFiveCharactersOnce) {
  // The last case feeds in text that already looks escaped: its ampersands are escaped again, so
  // "&amp;" becomes "&amp;amp;" and a reader gets back exactly the record's text. The third case
  // guards the order of replacement: an ampersand handled after "<" would turn the new "&lt;" into
  // "&amp;lt;".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain Zoë", "plain Zoë"},
      {"<a href='x'>\"&\"</a>", "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;"},
      {"&amp; &lt;", "&amp;amp; &amp;lt;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(html_escape(in), out) << in;
}

TEST(CertificateHtml, FullRecordShowsEveryCardWithItsValues) {
  const std::string page = render_certificate_html(test::full_certificate());
  EXPECT_TRUE(
      page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
                       "<title>Compliance Certificate: CERT-ZARNU-65981C40</title>\n<style>"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
  // Record texts are escaped once; digests, keys, signatures and numbers go in as they are.
  EXPECT_EQ(count_of(page, "a&quot;b\\c\b\t\n\f\r\x1f &lt;&amp;&gt;&#39; Zoë 名前"), 1u);
  // A count of exactly 1 catches a value shown twice as well as a missing one. Some parts carry
  // the surrounding tag brackets to stay unique: the file name also ends the source path, and 1198
  // also ends the Bates range.
  for (const std::string& part : std::vector<std::string>{
           ">patients &amp; visits.csv<", "/data/in/patients &amp; visits.csv", "GDPR Art. 32 &lt;pseudonymisation&gt;",
           "Ana O&#39;Neil · Officer", "05 Jan 2024 at 15:30 (05 Jan 2024 at 14:30 UTC)",
           "05 Jan 2024 at 15:30 (Europe/Berlin)", "1048576 bytes", "1200 rows", ">1198<",
           "Zarnu v2.0.1 (DuckDB In-Process Engine)",
           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa00000000000000000000000000000000", std::string(64, 'b'),
           std::string(64, 'c'), std::string(64, 'd'), "WyJ6YXJudSJd.c2lnbmF0dXJl",
           "<strong>Local-Only Processing:</strong> No open network sockets were observed."})
    EXPECT_EQ(count_of(page, part), 1u) << part;
  EXPECT_EQ(count_of(page, "<span class=\"meta-val bates-badge\">ABC000001 to ABC001198</span>"), 1u);
  EXPECT_EQ(count_of(page, ">Exported Redacted Dataset<"), 1u);
  EXPECT_EQ(count_of(page, ">Local Device Attestation<"), 1u);
  // One name cell for each of the fixture's two manifest entries.
  EXPECT_EQ(count_of(page, "<td class=\"col-name\">"), 2u);
  EXPECT_EQ(count_of(page, "empty-msg"), 1u);  // the style rule only
  // Fixed texts keep their bare ampersands.
  EXPECT_EQ(count_of(page, "Redaction, Masking & Generalization Manifest"), 1u);
  // This heading holds the entity in the page source, unlike the manifest heading above, so the
  // two spellings are fixed separately.
  EXPECT_EQ(count_of(page, "Certificate of Redaction &amp; Data Integrity"), 1u);
}

TEST(CertificateHtml, OptionalCardsAppearOnlyWithTheirValues) {
  const std::string bare = render_certificate_html(test::bare_certificate());
  for (const char* absent : {"Bates Stamping Range", "Exported Redacted Dataset", "Local Device Attestation",
                             "Output File SHA-256 Digest", "Device Public Key"})
    EXPECT_EQ(count_of(bare, absent), 0u) << absent;
  EXPECT_EQ(count_of(bare,
                     "<tr><td colspan=\"4\" class=\"empty-msg\">No column redactions or transformations were "
                     "recorded for this dataset.</td></tr>"),
            1u);
  // The placeholder cell spanning four columns is the only table cell on the bare page, so no
  // half-filled manifest row stands beside it.
  EXPECT_EQ(count_of(bare, "<td"), 1u);

  // A path without its digest is not an export that can be shown.
  ComplianceCertificate path_only = test::bare_certificate();
  path_only.exported_path = "/data/out/clean.csv";
  EXPECT_EQ(count_of(render_certificate_html(path_only), "Exported Redacted Dataset"), 0u);
}

TEST(CertificateHtml, HtmlParserReadsTheColumnNamesBack) {
  TempDir dir;
  write_text(dir / "certificate.html", render_certificate_html(test::full_certificate()));
  // The script prints JSON with the page title and the column names it found. Output that is not
  // JSON makes the parse throw, which fails the test.
  const auto found =
      nlohmann::json::parse(output_of("python3 " + shell_quote((data_folder() / "certificate_columns.py").string()) +
                                      " " + shell_quote((dir / "certificate.html").string())));
  // Two plain strings in the braces make a JSON array, so the number and order of the rows are
  // compared along with the unescaped names.
  EXPECT_EQ(found["columns"], nlohmann::json({test::AWKWARD_COLUMN, "All columns"}));
  EXPECT_EQ(found["title"], "Compliance Certificate: CERT-ZARNU-65981C40");
}

}  // namespace
}  // namespace zarnu::compliance
