/*
 * Lays out the certificate on a single page by moving a cursor down it. Heights are in millimetres
 * from the bottom edge, so going down means subtracting from the cursor. A density chosen from the
 * record sets the spacing; then each block draws at the current height and leaves the cursor where
 * the next one starts, so the order of calls is the order on the page. The sign-off is held within
 * a fixed band and the footer has a fixed height. The bytes are complete before the destination is
 * opened.
 */
#include "compliance/certificate_pdf.hpp"

#include <algorithm>
#include <string>

#include "compliance/pdf_cursor.hpp"
#include "compliance/pdf_text.hpp"
#include "outputs/export_output.hpp"

namespace zarnu::compliance {

namespace {

// The widths are tied together: 15 + 185.9 leaves 15 at the right edge of the page, and 19.5 +
// 176.9 leaves 19.5. Changing one margin means changing its width as well, and the column
// positions written as numbers further down.
constexpr double PAGE_WIDTH = 215.9;
constexpr double PAGE_HEIGHT = 279.4;
constexpr double LEFT = 15;
constexpr double CARD_WIDTH = 185.9;
constexpr double INNER_LEFT = 19.5;
constexpr double INNER_WIDTH = 176.9;
// Manifest rows drawn at most; the rest are counted in one line.
constexpr std::size_t MANIFEST_ROWS = 4;

// Some colours have more than one use: PILL also draws the rule under a manifest row, and SUBTITLE
// the stripe of the compact key box.
constexpr Rgb INK = rgb(0x0F172A);
constexpr Rgb HEADING = rgb(0x1E293B);
constexpr Rgb SUBTITLE = rgb(0x334155);
constexpr Rgb LABEL = rgb(0x475569);
constexpr Rgb MUTED = rgb(0x64748B);
constexpr Rgb THIN_RULE = rgb(0x94A3B8);
constexpr Rgb OUTLINE = rgb(0xCBD5E1);
constexpr Rgb PILL = rgb(0xF1F5F9);
constexpr Rgb PANEL = rgb(0xF8FAFC);

// The HTML page holds its own, slightly longer wording of this note, so a change of meaning has to
// be made in both.
constexpr std::string_view ATTESTATION_NOTE =
    "A local, device-held Ed25519 signature over the certificate fingerprint. It shows the named person attested "
    "to this exact certificate, on this device, at this time. It is not an identity-verified electronic "
    "signature service.";

// Values are in millimetres. The presets fill the fields by position, so a field added or moved
// here must be added or moved in every preset too, or the numbers land in the wrong places.
struct Spacing {
  double gap;       // between blocks
  double band;      // a card's header band
  double below;     // space under a card's header band
  double row;       // a two-column row
  double box;       // a hash box
  double head;      // the manifest's header band
  double manifest;  // one manifest row
  double id_bar;
  bool boxed_hashes;  // fingerprint, public key and signature in hash boxes
};

// Compact leaves the switch and takes the last return, which also gives the function a result
// after the switch.
constexpr Spacing spacing(PdfDensity d) {
  switch (d) {
    case PdfDensity::roomy:
      return {4.5, 6.0, 3.5, 9.5, 9.0, 6.0, 8.0, 9.5, true};
    case PdfDensity::medium:
      return {3.5, 5.4, 3.0, 8.2, 7.6, 5.4, 6.6, 9.5, true};
    case PdfDensity::compact:
      break;
  }
  return {2.5, 5.0, 2.2, 6.8, 6.0, 4.8, 5.2, 8.0, false};
}

// Text wider than the space between the margins starts at the left margin instead of further left.
// A width of 100 gives x = (215.9 - 100) / 2 = 57.95. The cursor is not moved.
void centred(PdfCursor& c, std::string_view text, Font font, Rgb colour, double size) {
  const double x = std::max((PAGE_WIDTH - times_str_width_mm(text, size)) / 2, LEFT);
  c.txt(text, font, colour, size, x, c.y);
}

// A card: its header band, then content drawn from below the band, then its outline around all of it.
template <typename Content>
void card(PdfCursor& c, const Spacing& s, std::string_view title, Content&& content, double closing = 1.5) {
  // The top is remembered because the outline's height is known only after the content has moved
  // the cursor. With roomy spacing and a top of 200, the band reaches down to 194 and the content
  // starts at 190.5. The content must leave the cursor below what it drew, or the outline will cut
  // through it.
  const double top = c.y;
  c.fill_rect(PANEL, LEFT, top - s.band, CARD_WIDTH, s.band);
  c.hline(OUTLINE, LEFT, top - s.band, CARD_WIDTH, 0.4);
  c.txt(title, Font::bold, HEADING, 7.4, INNER_LEFT, top - 0.68 * s.band);
  c.y = top - (s.band + s.below);
  content();
  c.y -= closing;
  // Drawn from the new bottom edge up to the remembered top; the gap is taken off afterwards so
  // that it stays outside the outline.
  c.stroke_rect(OUTLINE, LEFT, c.y, CARD_WIDTH, top - c.y, 0.35);
  c.y -= s.gap;
}

void label(PdfCursor& c, std::string_view text, double x) {
  c.txt(text, Font::bold, LABEL, 5.6, x, c.y);
}

// Cuts text to one line by wrapping it and dropping everything after the first line, so a table
// cell cannot grow downwards. Text that wraps to no lines gives an empty string.
std::string first_line(std::string_view text, double max_mm, double size) {
  auto lines = wrap_text(text, max_mm, size);
  return lines.empty() ? std::string() : std::move(lines.front());
}

// Uses 18.4 plus the gap: from 261.9 with roomy spacing, the next block starts at 239.0.
void title_block(PdfCursor& c, const Spacing& s) {
  centred(c, "CERTIFICATE OF REDACTION & DATA INTEGRITY", Font::bold, INK, 14.5);
  c.y -= 6.8;
  centred(c, "LOCAL PROCESSING RECORD  -  REDACTION & CHANGE SUMMARY", Font::roman, SUBTITLE, 8.2);
  c.y -= 5.4;
  centred(c, "SHA-256 CRYPTOGRAPHIC INTEGRITY VERIFICATION", Font::italic, LABEL, 7.2);
  c.y -= 6.2;
  c.hline(INK, LEFT, c.y, CARD_WIDTH, 0.7);
  c.hline(THIN_RULE, LEFT, c.y - 0.7, CARD_WIDTH, 0.25);
  c.y -= s.gap;
}

// The three columns have fixed positions, and the text is placed from the saved top. The values
// sit 6.8 below it, so a bar height under that would leave them outside the box; the smallest
// preset is 8.0.
void id_bar(PdfCursor& c, const Spacing& s, const ComplianceCertificate& cert) {
  const double top = c.y;
  c.fill_rect(PANEL, LEFT, top - s.id_bar, CARD_WIDTH, s.id_bar);
  c.stroke_rect(OUTLINE, LEFT, top - s.id_bar, CARD_WIDTH, s.id_bar, 0.35);
  struct Pair {
    double x;
    std::string_view label;
    std::string value;
    Font font;
    double size;
  };
  const Pair pairs[] = {
      {19.5, "CERTIFICATE ID", cert.cert_id, Font::courier, 7.6},
      {81.924, "GENERATED TIMESTAMP", cert.generated_at_local + " (" + cert.timezone + ")", Font::roman,
       7.4},
      {148.848, "RECORDED TIMESTAMP (UTC)", cert.generated_at_utc, Font::roman, 7.4},
  };
  for (const auto& p : pairs) {
    c.txt(p.label, Font::bold, LABEL, 5.6, p.x, top - 3);
    c.txt(p.value, p.font, INK, p.size, p.x, top - 6.8);
  }
  c.y -= s.gap + s.id_bar;
}

// The content runs inside the call to card, so capturing by reference is enough.
void source_card(PdfCursor& c, const Spacing& s, const ComplianceCertificate& cert) {
  card(c, s, "SOURCE DATASET (PRE-TRANSFORMATION)", [&] {
    c.grid2_mono("FILE NAME", cert.source_filename, "FILE PATH", cert.source_path, s.row);
    c.grid2_plain("FILE SIZE", std::to_string(cert.source_bytes) + " bytes", "TOTAL RECORDS PROCESSED",
                  std::to_string(cert.source_rows) + " rows");
    // The plain grid is not given a row height, so the caller moves the cursor down, unlike the
    // mono grid, which receives it as an argument.
    c.y -= s.row;
    if (cert.bates_range) {
      label(c, "BATES STAMPING RANGE", INNER_LEFT);
      c.txt(*cert.bates_range, Font::courier, INK, 7.2, INNER_LEFT, c.y - 3.5);
      c.y -= s.row;
    }
    c.y -= 1.5;
    c.hash_box("SOURCE FILE SHA-256 DIGEST", cert.source_sha256, s.box);
  });
}

void export_card(PdfCursor& c, const Spacing& s, const ComplianceCertificate& cert) {
  // Returns before anything is drawn, so a missing export leaves no empty card and no extra gap.
  if (!cert.exported_path || !cert.exported_sha256) return;
  card(c, s, "EXPORTED REDACTED DATASET", [&] {
    c.grid2_mono("PATH / DESTINATION", *cert.exported_path, "ROWS EXPORTED", std::to_string(cert.exported_rows),
                 s.row);
    c.y -= 1.5;
    c.hash_box("OUTPUT FILE SHA-256 DIGEST", *cert.exported_sha256, s.box);
  });
}

void manifest_row(PdfCursor& c, const Spacing& s, const TransformationItem& item) {
  // One baseline serves all four cells, and the cursor moves only after they are drawn.
  const double b = c.y - 0.55 * s.manifest;
  c.txt(item.column, Font::courier, INK, 6.8, 21, b);
  // The extra 6 is 3 of padding on each side, which is why the text starts at 58.898, 3 to the
  // right of the pill's edge at 55.898.
  const double pill = times_str_width_mm(item.operation, 5.8) + 6;
  c.fill_rect(PILL, 55.898, b - 1.2, pill, 4.6);
  c.stroke_rect(OUTLINE, 55.898, b - 1.2, pill, 4.6, 0.35);
  c.txt(item.operation, Font::bold, HEADING, 5.8, 58.898, b);
  // The width limits follow the columns: 96.796 + 40.757 ends 2 before the next column at 139.553,
  // and 139.553 + 55.847 ends 1 before the inner right edge at 196.4.
  c.txt(first_line(item.statutory_basis, 40.757, 6.8), Font::italic, SUBTITLE, 6.8, 96.796, b);
  c.txt(first_line(item.details, 55.847, 6.8), Font::roman, HEADING, 6.8, 139.553, b);
  c.y -= s.manifest;
  c.hline(PILL, INNER_LEFT, c.y, INNER_WIDTH, 0.25);
}

void manifest_card(PdfCursor& c, const Spacing& s, const ComplianceCertificate& cert) {
  const auto& items = cert.transformation_manifest;
  card(c, s, "REDACTION, MASKING & GENERALIZATION MANIFEST", [&] {
    if (items.empty()) {
      c.txt("No column redactions or transformations were recorded for this dataset.", Font::roman, MUTED, 6.6,
            INNER_LEFT, c.y - 2);
      c.y -= 5;
      // Leaves only the content function; card still draws the outline around the message.
      return;
    }
    c.fill_rect(PANEL, INNER_LEFT, c.y - s.head, INNER_WIDTH, s.head);
    const double heading = c.y - 0.68 * s.head;
    c.txt("TARGET COLUMN", Font::bold, HEADING, 5.4, 21, heading);
    c.txt("TRANSFORM APPLIED", Font::bold, HEADING, 5.4, 55.898, heading);
    c.txt("REFERENCED STANDARD (VERIFY)", Font::bold, HEADING, 5.4, 96.796, heading);
    c.txt("TRANSFORM DETAIL", Font::bold, HEADING, 5.4, 139.553, heading);
    c.y -= s.head;
    c.hline(THIN_RULE, INNER_LEFT, c.y, INNER_WIDTH, 0.4);
    c.y -= 1.2;
    // With 6 items this draws 4 rows and the line below reports 2 more; with exactly 4 there is no
    // such line.
    for (std::size_t i = 0; i < std::min(items.size(), MANIFEST_ROWS); ++i) manifest_row(c, s, items[i]);
    if (items.size() > MANIFEST_ROWS) {
      c.txt("+ " + std::to_string(items.size() - MANIFEST_ROWS) + " additional column transformations recorded in audit log",
            Font::roman, MUTED, 5.4, 21, c.y - 2.5);
      c.y -= 4;
    }
  });
}

void system_card(PdfCursor& c, const Spacing& s, const ComplianceCertificate& cert) {
  const auto& info = cert.system_info;
  card(c, s, "SYSTEM & TECHNICAL CUSTODIAN INFORMATION", [&] {
    c.grid2_plain("HOST WORKSTATION", info.computer_name, "EXECUTING OPERATOR", info.operator_name);
    c.y -= s.row;
    const std::string program = "Zarnu v" + info.software_version + " (" + info.engine + ")";
    // The compact page saves height by putting the program and the fingerprint side by side in one
    // row instead of giving the fingerprint a box.
    if (s.boxed_hashes) {
      label(c, "SOFTWARE & ENGINE", INNER_LEFT);
      c.txt(program, Font::roman, INK, 7.8, INNER_LEFT, c.y - 3.6);
      c.y -= 0.9 * s.row + 1.5;
      c.hash_box("CERTIFICATE FINGERPRINT (SHA-256)", cert.certificate_fingerprint, s.box);
    } else {
      c.grid2_mono("SOFTWARE & ENGINE", program, "CERTIFICATE FINGERPRINT (SHA-256)", cert.certificate_fingerprint,
                   s.row);
    }
  });
}

// The public key and signature in one low box, for the compact page.
void key_and_signature_box(PdfCursor& c, const Attestation& a) {
  // The last text line sits 8.2 below the top, inside this height, and the cursor then drops 10.7,
  // which leaves 1.5 under the box. Key and signature are each cut to their first 72 characters,
  // so a longer value is shown only in part.
  constexpr double height = 9.2;
  c.fill_rect(PANEL, INNER_LEFT, c.y - height, INNER_WIDTH, height);
  c.stroke_rect(OUTLINE, INNER_LEFT, c.y - height, INNER_WIDTH, height, 0.35);
  c.fill_rect(SUBTITLE, INNER_LEFT, c.y - height, 2.0, height);
  c.txt("DEVICE PUBLIC KEY (ED25519)", Font::bold, LABEL, 4.8, 22.5, c.y - 2.2);
  c.txt(first_chars(a.public_key, 72), Font::courier, INK, 5.8, 22.5, c.y - 4.4);
  c.txt("SIGNATURE", Font::bold, LABEL, 4.8, 22.5, c.y - 6.2);
  c.txt(first_chars(a.signature, 72), Font::courier, INK, 5.8, 22.5, c.y - 8.2);
  c.y -= 10.7;
}

// Draws nothing without an attestation. The note is wrapped to the inner width and each line
// lowers the cursor by 2.4, so the card grows with the text.
void attestation_card(PdfCursor& c, const Spacing& s, const ComplianceCertificate& cert) {
  if (!cert.attestation) return;
  const auto& a = *cert.attestation;
  card(
      c, s, "LOCAL DEVICE ATTESTATION",
      [&] {
        c.grid2_plain("ATTESTED BY", a.name + "  -  " + a.role, "ATTESTED AT",
                      a.signed_at_local + " (" + a.signed_at_utc + " UTC)");
        c.y -= s.row + 1;
        if (s.boxed_hashes) {
          c.hash_box("DEVICE PUBLIC KEY (ED25519)", a.public_key, s.box);
          c.hash_box("SIGNATURE", a.signature, s.box);
        } else {
          key_and_signature_box(c, a);
        }
        for (const auto& line : wrap_text(ATTESTATION_NOTE, INNER_WIDTH, 5.2)) {
          c.txt(line, Font::roman, LABEL, 5.2, INNER_LEFT, c.y - 1.2);
          c.y -= 2.4;
        }
      },
      1.2);
}

// The sign-off and the notice, kept near the bottom of the page whatever the cards above did.
void review_block(PdfCursor& c, const ComplianceCertificate& cert) {
  // The start is 6 below the cards, held between 54 and 68: a cursor at 65 gives 59, and one at
  // 120 gives 68. From 54 the first notice line lands at 26.7, which leaves room for six lines
  // above the footer rule at 12.5. The block tracks its own height in r and leaves the cursor
  // alone.
  double r = std::clamp(c.y - 6, 54.0, 68.0);
  c.hline(OUTLINE, LEFT, r, CARD_WIDTH, 0.35);
  c.txt("Sign below only after independent review. See the compliance notice below.", Font::roman, LABEL, 5.6,
        INNER_LEFT, r - 3.6);
  r -= 13;
  struct Signer {
    double x;
    std::string_view title;
    std::string_view sub;
  };
  for (const Signer& who : {Signer{19.5, "REVIEWED BY (LEGAL COUNSEL / COMPLIANCE OFFICER)",
                                   "Print Name & Signature / Bar / Reg ID"},
                            Signer{110.95, "PREPARED BY (TECHNICAL CUSTODIAN)", "Print Name & Signature / Organization"}}) {
    c.hline(LABEL, who.x, r, 86.95, 0.45);
    c.txt(who.title, Font::bold, HEADING, 5.8, who.x, r - 3.2);
    c.txt(who.sub, Font::roman, LABEL, 5.2, who.x, r - 5.8);
  }
  r -= 8.5;
  c.hline(OUTLINE, LEFT, r, CARD_WIDTH, 0.4);
  c.txt("COMPLIANCE NOTICE & LOCAL PROCESSING RECORD", Font::bold, HEADING, 5.6, INNER_LEFT, r - 3.2);
  r -= 5.8;
  // Captures r by reference, so the second call continues below the lines of the first.
  const auto notice_lines = [&](const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      c.txt(line, Font::roman, LABEL, 5, INNER_LEFT, r);
      r -= 2.6;
    }
  };
  notice_lines(wrap_text(cert.disclaimer, INNER_WIDTH, 5));
  const auto local_only =
      wrap_text("Local-Only Processing: " + cert.airgap_verification.statement, INNER_WIDTH, 5);
  if (!local_only.empty()) r -= 0.6;
  notice_lines(local_only);
}

// Uses fixed heights and ignores the cursor, so it lands in the same place on every certificate.
void footer(PdfCursor& c) {
  c.hline(OUTLINE, LEFT, 12.5, CARD_WIDTH, 0.3);
  c.txt("Generated by Zarnu  -  Redaction & Change Summary", Font::italic, MUTED, 5.4, INNER_LEFT, 10);
  constexpr std::string_view page = "Page 1 of 1  -  Tamper-Evident SHA-256 Digest";
  // Right-aligned by measuring: a width of 60 starts the text at 200.9 - 60 = 140.9.
  c.txt(page, Font::italic, MUTED, 5.4, LEFT + CARD_WIDTH - times_str_width_mm(page, 5.4), 10);
}

}  // namespace

// The tests run from loosest to tightest. Two manifest rows with neither export nor attestation
// are roomy; a third row, or just one of those two sections, makes it medium. Four rows, or both
// sections together, give compact even if the manifest is empty.
PdfDensity pdf_density(const ComplianceCertificate& cert) {
  const bool exported = cert.exported_path.has_value();
  const bool attested = cert.attestation.has_value();
  const std::size_t m = cert.transformation_manifest.size();
  if (!exported && !attested && m <= 2) return PdfDensity::roomy;
  if (m <= 3 && !(exported && attested)) return PdfDensity::medium;
  return PdfDensity::compact;
}

std::expected<std::string, std::string> certificate_pdf_bytes(const ComplianceCertificate& cert) {
  PdfDocument doc(PAGE_WIDTH, PAGE_HEIGHT, "Zarnu Compliance Certificate");
  const Spacing s = spacing(pdf_density(cert));
  PdfCursor c(doc, 261.9);
  // The two frames are centred on the page: the inner one leaves 12 at the sides and 9 above and
  // below, the outer one 10.5 and 7.5.
  c.stroke_rect(HEADING, 12, 9, 191.9, 261.4, 0.8);
  c.stroke_rect(OUTLINE, 10.5, 7.5, 194.9, 264.4, 0.3);
  title_block(c, s);
  id_bar(c, s, cert);
  source_card(c, s, cert);
  export_card(c, s, cert);
  manifest_card(c, s, cert);
  system_card(c, s, cert);
  attestation_card(c, s, cert);
  review_block(c, cert);
  footer(c);
  // The drawing calls report nothing here; an error in the document comes out through this result.
  return doc.bytes();
}

std::expected<void, std::string> render_certificate_pdf(const ComplianceCertificate& cert,
                                                        const std::filesystem::path& destination) {
  // Rendering comes first, so a failure here returns before the destination is opened.
  auto bytes = certificate_pdf_bytes(cert);
  if (!bytes) return std::unexpected(bytes.error());
  auto out = outputs::ExportOutput::for_export(destination, true);
  if (!out) return std::unexpected(out.error());
  // The output is moved in because the commit step takes it over; it must not be used afterwards.
  return outputs::write_and_commit(std::move(*out), *bytes);
}

}  // namespace zarnu::compliance
