#include "compliance/certificate_pdf.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "compliance/pdf_cursor.hpp"
#include "compliance/pdf_text.hpp"
#include "pdf_reader.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::compliance {
namespace {

namespace fs = std::filesystem;
using support::TempDir;
using test::layout_text;
using test::output_of;
using test::shell_quoted;
using test::word;
using test::words_of;

const std::string SOURCE_DIGEST = "5ab1c0de5ab1c0de5ab1c0de5ab1c0de5ab1c0de5ab1c0de5ab1c0de5ab1c0de";
const std::string EXPORT_DIGEST = "e0e0e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfd";
// Each prefix of the fingerprint appears nowhere else on the page.
const std::string FINGERPRINT = "f1n6e2p3r4i5n6t7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1";
const std::string KEY = "4b4b4b4b0123456789abcdef0123456789abcdef0123456789abcdef01234567";
// 100 characters, each prefix unique on the page.
const std::string SIGNATURE =
    "U2lnbmVkUGF5bG9hZEFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6MDEyMzQ1Njc4OQ.QkFTRTY0U2lnbmF0dXJlVGV4dEhlcmVaWg";

TransformationItem item(int n) {
  return {"col_" + std::to_string(n), "MASK", "GDPR Art. 32", "Masked values " + std::to_string(n)};
}

// No export, no attestation: the manifest's length alone chooses the density.
ComplianceCertificate plain(int rows) {
  ComplianceCertificate c;
  c.cert_id = "CERT-ZARNU-6950B7A0";
  c.generated_at_utc = "28 Dec 2026 at 04:00";
  c.generated_at_local = "28 Dec 2026 at 05:00";
  c.timezone = "Europe/Berlin";
  c.source_filename = "customers.csv";
  c.source_path = "/data/customers.csv";
  c.source_sha256 = SOURCE_DIGEST;
  c.source_bytes = 48213;
  c.source_rows = 1200;
  c.exported_rows = 1200;
  c.airgap_verification = {0, "lsof", "No open network sockets were observed."};
  for (int i = 1; i <= rows; ++i) c.transformation_manifest.push_back(item(i));
  c.system_info = {"workstation-7", "analyst", "2.0.1", "DuckDB In-Process Engine"};
  c.certificate_fingerprint = FINGERPRINT;
  c.disclaimer = "This certificate records local processing.\n\nIt is not legal advice.";
  return c;
}

ComplianceCertificate attested(ComplianceCertificate c) {
  c.attestation = Attestation{"Dana Reyes", "Records Officer", "28 Dec 2026 at 05:10", "28 Dec 2026 at 04:10",
                              SIGNATURE, KEY};
  return c;
}

ComplianceCertificate exported(ComplianceCertificate c) {
  c.exported_filename = "clean.csv";
  c.exported_path = "/out/clean.csv";
  c.exported_sha256 = EXPORT_DIGEST;
  c.exported_bytes = 40000;
  c.exported_rows = 1180;
  return c;
}

// Export, attestation, Bates range and six manifest rows: the fullest compact page.
ComplianceCertificate full_compact() {
  auto c = attested(exported(plain(6)));
  c.bates_range = "ZRN000001 to ZRN001200";
  return c;
}

fs::path render(const TempDir& dir, const ComplianceCertificate& cert, const std::string& name) {
  const fs::path path = dir / name;
  auto done = render_certificate_pdf(cert, path);
  EXPECT_TRUE(done) << done.error();
  return path;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------------------------

TEST(PdfText, WidthsComeFromTheFixedTable) {
  struct Case {
    std::string text;
    double size;
    unsigned thousandths;  // the table's sum
  };
  const Case cases[] = {
      {"", 10, 0},
      {"Ab", 10, 722 + 500},
      {"Www", 7.8, 920 + 920 + 920},
      {"xyz{|}~", 5, 7 * 500},
      {" !\"'`", 12, 250 + 278 + 408 + 180 + 180},
      // Beyond ASCII every character is 500, however many bytes it takes; so is a stray byte.
      {"\u00E9\u20AC\U0001F600", 10, 3 * 500},
      {"a\xFFz", 10, 3 * 500},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(times_str_width_mm(c.text, c.size), c.size * c.thousandths / 1000.0 * 0.35277778, 1e-9) << c.text;
}

TEST(PdfText, WrapsWordsWithoutBreakingThem) {
  // At 10 pt "aaaa" is 7.056 mm and "aaaa aaaa" 14.993 mm.
  struct Case {
    std::string text;
    double max_mm;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"aaaa aaaa aaaa", 15.1, {"aaaa aaaa", "aaaa"}},
      {"aaaa aaaa", 14.99, {"aaaa", "aaaa"}},
      {"aaaa aaaa", 15.0, {"aaaa aaaa"}},
      {"  aaaa \t  aaaa  ", 100, {"aaaa aaaa"}},
      // A word wider than the line stands alone, whole, and the line before it is kept.
      {"aa aaaaaaaaaaaaaaaaaaaa aa", 15, {"aa", "aaaaaaaaaaaaaaaaaaaa", "aa"}},
      {"aaaaaaaaaaaaaaaaaaaa", 1, {"aaaaaaaaaaaaaaaaaaaa"}},
      // Line feeds end paragraphs; empty or blank ones give no line.
      {"one\ntwo", 100, {"one", "two"}},
      {"one\n\n \ntwo\n", 100, {"one", "two"}},
      {"", 100, {}},
      {"\n\n", 100, {}},
      // Unicode white space separates words too.
      {"one\u00A0two\u2003three", 100, {"one two three"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.max_mm, 10), c.lines) << c.text;
}

TEST(PdfText, EncodesWinAnsiAndCutsByCharacters) {
  EXPECT_EQ(win_ansi("Caf\u00E9 \u00FF"), "Caf\xE9 \xFF");
  EXPECT_EQ(win_ansi("\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D"),
            "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E");
  EXPECT_EQ(win_ansi("\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178"),
            "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
  // Characters the code page lacks, its unused bytes' code points and controls become "?".
  EXPECT_EQ(win_ansi("\u0416\U0001F600\u0081\u008D\t\x7F\xFF"), "???????");

  EXPECT_EQ(first_chars("\u00E9t\u00E9\u20AC", 3), "\u00E9t\u00E9");
  EXPECT_EQ(first_chars("abc", 5), "abc");
  EXPECT_EQ(first_chars("abc", 0), "");
}

// ---------------------------------------------------------------------------------------------------------------

TEST(PdfDocument, OnePageLetterWithTitleAndTheFourFonts) {
  TempDir dir;
  const auto pdf = render(dir, full_compact(), "cert.pdf");
  const std::string info = output_of("pdfinfo " + shell_quoted(pdf));
  EXPECT_TRUE(contains(info, "Pages:           1\n")) << info;
  EXPECT_TRUE(contains(info, "Page size:       612 x 792 pts (letter)")) << info;
  EXPECT_TRUE(contains(info, "Title:           Zarnu Compliance Certificate\n")) << info;
  EXPECT_FALSE(contains(info, "CreationDate")) << info;

  const std::string fonts = output_of("pdffonts " + shell_quoted(pdf));
  for (const std::string name : {"Times-Roman", "Times-Bold", "Times-Italic", "Courier"}) {
    const auto at = fonts.find("\n" + name + " ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << fonts;
    const std::string row = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
    EXPECT_TRUE(contains(row, "Type 1")) << row;
    EXPECT_TRUE(contains(row, "WinAnsi")) << row;
  }
}

TEST(PdfDocument, TheSameRecordGivesTheSameBytes) {
  auto first = certificate_pdf_bytes(full_compact());
  auto second = certificate_pdf_bytes(full_compact());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  auto other = full_compact();
  other.source_rows += 1;
  EXPECT_NE(*first, *certificate_pdf_bytes(other));
}

TEST(PdfDocument, TheWritersFirstErrorStopsTheDrawing) {
  PdfDocument doc(100, 100, "t");
  PdfCursor c(doc, 50);
  c.txt("fine", Font::roman, rgb(0), 8, 10, 10);
  ASSERT_FALSE(doc.failed());
  c.txt("no size", Font::roman, rgb(0), 0, 10, 20);  // the writer refuses a font size of 0
  ASSERT_TRUE(doc.failed());
  const auto bytes = doc.bytes();
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().starts_with("the PDF writer failed (error 0x")) << bytes.error();
  // Later calls draw nothing and keep the first error.
  c.hline(rgb(0), 0, 0, -1, -1);
  EXPECT_EQ(doc.bytes().error(), bytes.error());
}

// ---------------------------------------------------------------------------------------------------------------

TEST(PdfTexts, EveryBlockShowsItsFixedTexts) {
  TempDir dir;
  const std::string text = layout_text(render(dir, full_compact(), "cert.pdf"));
  for (const std::string fixed : {
           "CERTIFICATE OF REDACTION & DATA INTEGRITY",
           "LOCAL PROCESSING RECORD - REDACTION & CHANGE SUMMARY",
           "SHA-256 CRYPTOGRAPHIC INTEGRITY VERIFICATION",
           "CERTIFICATE ID",
           "GENERATED TIMESTAMP",
           "RECORDED TIMESTAMP (UTC)",
           "SOURCE DATASET (PRE-TRANSFORMATION)",
           "FILE NAME",
           "FILE PATH",
           "FILE SIZE",
           "TOTAL RECORDS PROCESSED",
           "48213 bytes",
           "1200 rows",
           "BATES STAMPING RANGE",
           "ZRN000001 to ZRN001200",
           "SOURCE FILE SHA-256 DIGEST",
           "EXPORTED REDACTED DATASET",
           "PATH / DESTINATION",
           "ROWS EXPORTED",
           "1180",
           "OUTPUT FILE SHA-256 DIGEST",
           "REDACTION, MASKING & GENERALIZATION MANIFEST",
           "TARGET COLUMN",
           "TRANSFORM APPLIED",
           "REFERENCED STANDARD (VERIFY)",
           "TRANSFORM DETAIL",
           "SYSTEM & TECHNICAL CUSTODIAN INFORMATION",
           "HOST WORKSTATION",
           "EXECUTING OPERATOR",
           "SOFTWARE & ENGINE",
           "Zarnu v2.0.1 (DuckDB In-Process Engine)",
           "CERTIFICATE FINGERPRINT (SHA-256)",
           "LOCAL DEVICE ATTESTATION",
           "ATTESTED BY",
           "Dana Reyes - Records Officer",
           "ATTESTED AT",
           "28 Dec 2026 at 05:10 (28 Dec 2026 at 04:10 UTC)",
           "DEVICE PUBLIC KEY (ED25519)",
           "SIGNATURE",
           "A local, device-held Ed25519 signature",
           "Sign below only after independent review. See the compliance notice below.",
           "REVIEWED BY (LEGAL COUNSEL / COMPLIANCE OFFICER)",
           "Print Name & Signature / Bar / Reg ID",
           "PREPARED BY (TECHNICAL CUSTODIAN)",
           "Print Name & Signature / Organization",
           "COMPLIANCE NOTICE & LOCAL PROCESSING RECORD",
           "Local-Only Processing: No open network sockets were observed.",
           "Generated by Zarnu - Redaction & Change Summary",
           "Page 1 of 1 - Tamper-Evident SHA-256 Digest",
       })
    EXPECT_TRUE(contains(text, fixed)) << fixed;
}

// The layout text with runs of spaces as one, as poppler spaces words by their positions.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ' || out.empty() || out.back() != ' ') out.push_back(ch);
  return out;
}

std::string shown_text(const ComplianceCertificate& cert) {
  TempDir dir;
  return squeezed(layout_text(render(dir, cert, "cert.pdf")));
}

// Whether text shows exactly the first n characters of value.
::testing::AssertionResult shows_prefix(const std::string& text, const std::string& value, std::size_t n) {
  if (!contains(text, value.substr(0, n))) return ::testing::AssertionFailure() << "missing " << value.substr(0, n);
  if (n < value.size() && contains(text, value.substr(0, n + 1)))
    return ::testing::AssertionFailure() << "more than " << n << " characters of " << value;
  return ::testing::AssertionSuccess();
}

TEST(PdfTexts, LongValuesAreCutWhereTheirPlaceEnds) {
  auto long_path = plain(2);
  long_path.source_path = "/srv/archive/2026/quarter-four/regional/north/customers9.csv";
  ASSERT_EQ(long_path.source_path.size(), 60u);
  EXPECT_TRUE(shows_prefix(shown_text(long_path), long_path.source_path, 48));

  // The fingerprint: 48 digits in the compact row, all 64 in the roomy and medium hash boxes.
  EXPECT_TRUE(shows_prefix(shown_text(full_compact()), FINGERPRINT, 48));
  EXPECT_TRUE(shows_prefix(shown_text(plain(2)), FINGERPRINT, 64));
  EXPECT_TRUE(shows_prefix(shown_text(plain(3)), FINGERPRINT, 64));

  // The signature: 70 characters in a hash box, 72 in the compact attestation box.
  ASSERT_EQ(pdf_density(attested(plain(2))), PdfDensity::medium);
  EXPECT_TRUE(shows_prefix(shown_text(attested(plain(2))), SIGNATURE, 70));
  EXPECT_TRUE(shows_prefix(shown_text(full_compact()), SIGNATURE, 72));
  EXPECT_TRUE(shows_prefix(shown_text(full_compact()), KEY, 64));
}

TEST(PdfTexts, TheManifestShowsFourRowsAtMost) {
  const std::string six = shown_text(full_compact());
  for (const std::string col : {"col_1", "col_2", "col_3", "col_4"}) EXPECT_TRUE(contains(six, col)) << col;
  EXPECT_FALSE(contains(six, "col_5"));
  EXPECT_TRUE(contains(six, "+ 2 additional column transformations recorded in audit log"));

  ASSERT_EQ(pdf_density(plain(4)), PdfDensity::compact);
  const std::string four = shown_text(plain(4));
  for (const std::string col : {"col_1", "col_2", "col_3", "col_4"}) EXPECT_TRUE(contains(four, col)) << col;
  EXPECT_FALSE(contains(four, "additional"));

  const std::string none = shown_text(plain(0));
  EXPECT_TRUE(contains(none, "No column redactions or transformations were recorded for this dataset."));
  for (const std::string heading : {"TARGET COLUMN", "TRANSFORM APPLIED", "TRANSFORM DETAIL"})
    EXPECT_FALSE(contains(none, heading)) << heading;
}

TEST(PdfTexts, ABasisOrDetailShowsItsFirstWrappedLineOnly) {
  auto cert = plain(2);
  // At 6.8 pt the basis column (16990 thousandths of the size) takes "General Data Protection Regulation"
  // (15027) but not " Article" (18221).
  cert.transformation_manifest[0].statutory_basis =
      "General Data Protection Regulation Article 32 security of processing";
  cert.transformation_manifest[0].details = "Replaced every value by a keyed hash so that joins on it still work";
  cert.transformation_manifest[1].statutory_basis = "ISO/IEC-27001:2022-Annex-A-8.11-Data-Masking-Controls";
  const std::string text = shown_text(cert);
  EXPECT_TRUE(contains(text, "General Data Protection Regulation"));
  EXPECT_FALSE(contains(text, "Article"));
  EXPECT_FALSE(contains(text, "security"));
  EXPECT_FALSE(contains(text, "..."));
  EXPECT_FALSE(contains(text, "\u2026"));
  // The detail column (23280 thousandths) ends after "on" (22445; " it" would make 23306).
  EXPECT_TRUE(contains(text, "Replaced every value by a keyed hash so that joins on"));
  EXPECT_FALSE(contains(text, "still"));
  // One word wider than the column is shown whole.
  EXPECT_TRUE(contains(text, "ISO/IEC-27001:2022-Annex-A-8.11-Data-Masking-Controls"));
}

TEST(PdfTexts, TextBeyondAsciiReachesThePageInWinAnsi) {
  auto cert = plain(1);
  cert.system_info.operator_name = "Zo\u00EB \u201CQ\u201D \u2013 \u20AC5 \u2022 \u00E6\u0152 \u0416";
  EXPECT_TRUE(contains(shown_text(cert), "Zo\u00EB \u201CQ\u201D \u2013 \u20AC5 \u2022 \u00E6\u0152 ?"));
}

// ---------------------------------------------------------------------------------------------------------------

// Poppler puts a word's box bottom this far below its baseline, in thousandths of the size, for Times in all
// styles (the fonts' descender); the footer's left text, whose baseline is 10 mm, confirms it below.
constexpr double TIMES_DESCENT = 217;

double baseline(const test::Word& w, double size) {
  return w.bottom + TIMES_DESCENT / 1000 * size * MM_PER_PT;
}

// The step between the first two manifest rows, from their column names.
double manifest_step(const std::vector<test::Word>& words) {
  return word(words, "col_1").bottom - word(words, "col_2").bottom;
}

TEST(PdfPositions, TheDensityShowsInTheManifestRowStep) {
  struct Case {
    std::string name;
    ComplianceCertificate cert;
    PdfDensity density;
    double step;  // 0: one row only
  };
  const Case cases[] = {
      {"two rows", plain(2), PdfDensity::roomy, 8.0},
      {"three rows", plain(3), PdfDensity::medium, 6.6},
      {"export and attestation", attested(exported(plain(1))), PdfDensity::compact, 0},
      {"six rows with everything", full_compact(), PdfDensity::compact, 5.2},
      {"four rows", plain(4), PdfDensity::compact, 5.2},
      {"export, three rows", exported(plain(3)), PdfDensity::medium, 6.6},
      {"attestation, no rows", attested(plain(0)), PdfDensity::medium, 0},
      {"export and attestation, no rows", attested(exported(plain(0))), PdfDensity::compact, 0},
      {"export, no rows", exported(plain(0)), PdfDensity::medium, 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_density(c.cert), c.density) << c.name;
    if (c.step == 0) continue;
    EXPECT_NEAR(manifest_step(words_of(render(dir, c.cert, "cert.pdf"))), c.step, 0.01) << c.name;
  }
}

TEST(PdfPositions, TheReviewBlockStaysNearTheBottom) {
  TempDir dir;
  const auto footer = words_of(render(dir, plain(2), "cert.pdf"));
  ASSERT_NEAR(baseline(word(footer, "Generated"), 5.4), 10, 0.01);

  // The note sits 3.6 below the block's top. Cards that end high leave it at 68, cards that end below 60
  // (an attested medium page with a Bates range) put it at 54; the fullest compact page ends at 62.9 by hand.
  auto low = attested(plain(3));
  low.bates_range = "ZRN000001 to ZRN001200";
  struct Case {
    std::string name;
    ComplianceCertificate cert;
    double top;
  };
  const Case cases[] = {{"roomy", plain(2), 68}, {"medium, low", low, 54}, {"compact", full_compact(), 56.9}};
  for (const auto& c : cases) {
    const auto words = words_of(render(dir, c.cert, "cert.pdf"));
    EXPECT_NEAR(baseline(word(words, "Sign"), 5.6) + 3.6, c.top, 0.02) << c.name;
  }
}

TEST(PdfPositions, WordsStartAtTheirColumnsAndBaselines) {
  // Where the first word of each of these texts starts, and for Times text its baseline, worked out by hand
  // for the roomy page: title 261.9, then 6.8 and 5.4 down; the system card's top at 139.1, its rows at 129.6
  // and 120.1; the review block's top at 68.
  struct Case {
    std::string word;
    double x;
    double size = 0;  // of Times text whose baseline is checked
    double base = 0;
  };
  const Case roomy[] = {
      {"CERTIFICATE", (215.9 - times_str_width_mm("CERTIFICATE OF REDACTION & DATA INTEGRITY", 14.5)) / 2, 14.5,
       261.9},
      {"LOCAL", (215.9 - times_str_width_mm("LOCAL PROCESSING RECORD  -  REDACTION & CHANGE SUMMARY", 8.2)) / 2, 8.2,
       255.1},
      {"SHA-256", (215.9 - times_str_width_mm("SHA-256 CRYPTOGRAPHIC INTEGRITY VERIFICATION", 7.2)) / 2, 7.2, 249.7},
      {"GENERATED", 81.924},
      {"RECORDED", 148.848},
      {"CERT-ZARNU-6950B7A0", 19.5},
      {"customers.csv", 19.5},
      {"/data/customers.csv", 111.668},
      {"TOTAL", 111.668},
      {SOURCE_DIGEST, 23.3},
      {"TARGET", 21},
      {"TRANSFORM", 55.898},
      {"REFERENCED", 96.796},
      {"col_1", 21},
      {"MASK", 58.898},
      {"GDPR", 96.796},
      {"Masked", 139.553},
      {"SYSTEM", 19.5, 7.4, 139.1 - 0.68 * 6},
      {"HOST", 19.5, 5.6, 129.6},
      {"workstation-7", 19.5, 7.8, 126.0},
      {"EXECUTING", 111.668, 5.6, 129.6},
      {"SOFTWARE", 19.5, 5.6, 120.1},
      {FINGERPRINT, 23.3},
      {"REVIEWED", 19.5, 5.8, 68 - 13 - 3.2},
      {"PREPARED", 110.95, 5.8, 68 - 13 - 3.2},
      {"Print", 19.5, 5.2, 68 - 13 - 5.8},
      {"Generated", 19.5, 5.4, 10},
  };
  TempDir dir;
  const auto words = words_of(render(dir, plain(2), "cert.pdf"));
  for (const auto& c : roomy) {
    const auto w = word(words, c.word);
    EXPECT_NEAR(w.left, c.x, 0.01) << c.word;
    if (c.size > 0) {
      EXPECT_NEAR(baseline(w, c.size), c.base, 0.02) << c.word;
    }
  }
  // The compact attestation box and the count of rows not shown.
  const Case compact[] = {{KEY, 22.5}, {SIGNATURE.substr(0, 72), 22.5}, {"+", 21}, {"ZRN000001", 19.5}};
  const auto full = words_of(render(dir, full_compact(), "full.pdf"));
  for (const auto& c : compact) EXPECT_NEAR(word(full, c.word).left, c.x, 0.01) << c.word;
}

TEST(PdfPositions, TheFooterIsRightAlignedAndTheTitleCentredByTheWidthTable) {
  TempDir dir;
  const auto words = words_of(render(dir, plain(2), "cert.pdf"));
  // Placed by the table's estimate: poppler measures the real glyphs, so the start is what it reports exactly.
  const std::string page = "Page 1 of 1  -  Tamper-Evident SHA-256 Digest";
  EXPECT_NEAR(word(words, "Page").left + times_str_width_mm(page, 5.4), 200.9, 0.3);
  const std::string title = "CERTIFICATE OF REDACTION & DATA INTEGRITY";
  const auto first = word(words, "CERTIFICATE");
  EXPECT_NEAR(first.left + times_str_width_mm(title, 14.5) / 2, 215.9 / 2, 0.05);
  // The double spaces around the footers' hyphens stay: a wide gap before and after it.
  const auto footer_line = test::line_of(words, word(words, "Page").line);
  ASSERT_EQ(footer_line.size(), 8u);
  EXPECT_EQ(footer_line[4].text, "-");
  EXPECT_GT(footer_line[4].left - footer_line[3].right, 1.5 * 250 / 1000.0 * 5.4 * MM_PER_PT);
  EXPECT_GT(footer_line[5].left - footer_line[4].right, 1.5 * 250 / 1000.0 * 5.4 * MM_PER_PT);
}

TEST(PdfPositions, AnEmptyLineInTheDisclaimerGivesNoBlankLine) {
  TempDir dir;
  const auto words = words_of(render(dir, plain(2), "cert.pdf"));
  EXPECT_NEAR(word(words, "processing.").bottom - word(words, "advice.").bottom, 2.6, 0.01);
}

// ---------------------------------------------------------------------------------------------------------------

bool overlaps(const test::Word& a, const test::Word& b) {
  constexpr double slack = 0.05;
  return a.left < b.right - slack && b.left < a.right - slack && a.bottom < b.top - slack && b.bottom < a.top - slack;
}

TEST(PdfLooks, PicturesOfTheThreeDensities) {
  const fs::path artifacts = fs::path(ZARNU_TEST_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  struct Case {
    std::string name;
    ComplianceCertificate cert;
  };
  const Case cases[] = {{"roomy", plain(2)}, {"medium", attested(plain(3))}, {"compact", full_compact()}};
  for (const auto& c : cases) {
    const fs::path pdf = artifacts / ("certificate-" + c.name + ".pdf");
    ASSERT_TRUE(render_certificate_pdf(c.cert, pdf));
    // No two words of the page overlap.
    const auto words = words_of(pdf);
    for (std::size_t i = 0; i < words.size(); ++i)
      for (std::size_t j = i + 1; j < words.size(); ++j)
        EXPECT_FALSE(overlaps(words[i], words[j])) << c.name << ": " << words[i].text << " / " << words[j].text;

    const fs::path png = artifacts / ("certificate-" + c.name);
    output_of("pdftoppm -r 110 -png -singlefile " + shell_quoted(pdf) + " " + shell_quoted(png));
    const std::string histogram =
        output_of("convert " + shell_quoted(png.string() + ".png") + " -format %c histogram:info:-");
    // Panels, accent bars, pills, the outer frame and the heavy rule in their own colours.
    for (const std::string colour : {"#F8FAFC", "#334155", "#F1F5F9", "#1E293B", "#0F172A"})
      EXPECT_TRUE(contains(histogram, colour)) << c.name << " " << colour;
  }
}

// ---------------------------------------------------------------------------------------------------------------

TEST(PdfWrite, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  const fs::path dest = dir / "cert.pdf";
  support::write_text(dest, "old bytes");
  support::in_child([&]() -> std::string {
    // Files of this process may not grow past 2000 bytes, so the write fails part way.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2000, 2000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    const auto done = render_certificate_pdf(full_compact(), dest);
    return done ? "the write did not fail" : "";
  });
  EXPECT_EQ(support::read_text(dest), "old bytes");
  EXPECT_EQ(support::names_in(dir.path()), std::vector<std::string>{"cert.pdf"});

  // And a write that works replaces it.
  ASSERT_TRUE(render_certificate_pdf(full_compact(), dest));
  EXPECT_TRUE(support::read_text(dest).starts_with("%PDF-"));
}

}  // namespace
}  // namespace zarnu::compliance
