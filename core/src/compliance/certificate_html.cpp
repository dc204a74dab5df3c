/*
 * Builds the certificate page by appending fragments in reading order to one string held by a
 * small builder class. The render function writes the head and style sheet, then the sections from
 * the identity bar to the footer, and takes the string out at the end. Cards are opened and closed
 * by separate calls, so each opening needs its closing call before the next section starts. Record
 * text is escaped either while it is appended or beforehand, when it has to be joined with fixed
 * words. Sections whose optional data is absent are left out.
 */
#include "compliance/certificate_html.hpp"

#include <string>

namespace zarnu::compliance {
namespace {

// Goes into the style element unescaped, because browsers do not decode entities there: an escaped
// ">" would break the child selector and escaped quotes the font names. The raw literal ends at
// the first closing parenthesis followed by a double quote, so the CSS must not hold that pair.
// The print rules stand last because they have the same specificity as the screen rules they
// replace, and the later rule wins.
constexpr std::string_view STYLE = R"(@page { size: letter; margin: 18mm 16mm; }
* { box-sizing: border-box; margin: 0; padding: 0; }
body { font-family: "Times New Roman", Times, "Liberation Serif", Georgia, serif; font-size: 13.5px; line-height: 1.5; color: #0f172a; background: #f8fafc; padding: 32px 20px; }
.cert-container { max-width: 860px; margin: 0 auto; background: #ffffff; border: 2px solid #1e293b; outline: 1px solid #cbd5e1; outline-offset: 4px; padding: 38px 46px; box-shadow: 0 4px 18px rgba(15, 23, 42, 0.08); }
.header { text-align: center; border-bottom: 2px solid #0f172a; padding-bottom: 16px; margin-bottom: 20px; }
.title { font-size: 22px; font-weight: bold; text-transform: uppercase; letter-spacing: 1.5px; }
.subtitle { font-size: 13.5px; font-weight: 600; text-transform: uppercase; color: #334155; letter-spacing: 1px; margin-top: 4px; }
.integrity-mark { font-size: 12px; font-style: italic; color: #475569; margin-top: 6px; }
.cert-id-bar { display: flex; justify-content: space-between; gap: 16px; background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 6px; padding: 10px 14px; margin-bottom: 18px; font-size: 12px; }
.cert-id-bar > div { display: flex; flex-direction: column; }
.mono { font-family: ui-monospace, SFMono-Regular, "SF Mono", Menlo, Consolas, monospace; }
.card { border: 1px solid #e2e8f0; border-radius: 6px; margin-bottom: 18px; overflow: hidden; }
.card-head { font-size: 12px; font-weight: bold; text-transform: uppercase; letter-spacing: 0.8px; background: #f8fafc; border-bottom: 1px solid #e2e8f0; padding: 8px 14px; }
.card-body { padding: 14px; }
.card-body.flush { padding: 0; }
.grid2 { display: grid; grid-template-columns: 1fr 1fr; gap: 12px 20px; }
.meta-label { display: block; font-size: 11px; font-weight: 600; text-transform: uppercase; color: #64748b; letter-spacing: 0.5px; }
.meta-val { display: block; font-size: 13px; font-weight: 600; word-break: break-all; }
.meta-card { margin-top: 12px; }
.bates-badge { color: #0369a1; font-family: ui-monospace, SFMono-Regular, "SF Mono", Menlo, Consolas, monospace; font-weight: bold; }
.hash-box { background: #f1f5f9; border-left: 4px solid #0284c7; padding: 8px 12px; margin-top: 12px; }
.hash-title { font-size: 10px; font-weight: bold; text-transform: uppercase; letter-spacing: 0.6px; color: #334155; }
.hash-code { font-size: 11px; word-break: break-all; }
.manifest-table { width: 100%; border-collapse: collapse; font-size: 12.5px; }
.manifest-table th { font-weight: bold; font-size: 11px; text-transform: uppercase; text-align: left; background: #f8fafc; border-bottom: 2px solid #94a3b8; padding: 8px 10px; }
.manifest-table td { padding: 8px 10px; border-bottom: 1px solid #e2e8f0; vertical-align: top; }
.col-name { font-weight: bold; font-family: "Courier New", monospace; }
.pill { display: inline-block; font-size: 10.5px; text-transform: uppercase; border: 1px solid #94a3b8; border-radius: 10px; padding: 1px 8px; }
.basis { font-style: italic; font-size: 12px; color: #334155; }
.details { color: #334155; }
.empty-msg { text-align: center; font-style: italic; color: #64748b; }
.review-block { border-top: 1px solid #cbd5e1; margin-top: 22px; padding-top: 14px; }
.review-note { font-size: 12px; font-style: italic; color: #475569; }
.signatures { display: grid; grid-template-columns: 1fr 1fr; gap: 40px; }
.sig-line { border-top: 1px solid #475569; margin-top: 36px; padding-top: 4px; }
.sig-title { font-size: 12px; font-weight: bold; }
.sig-sub { font-size: 11px; color: #64748b; }
.compliance-notice { border-top: 1px solid #cbd5e1; margin-top: 22px; padding-top: 12px; font-size: 10.5px; color: #475569; }
.compliance-notice p { margin-top: 6px; }
.notice-title { font-weight: bold; text-transform: uppercase; font-size: 11px; }
.footer { display: flex; justify-content: space-between; gap: 16px; border-top: 1px solid #e2e8f0; margin-top: 18px; padding-top: 10px; font-size: 10.5px; font-style: italic; color: #64748b; }
@media print {
  body { background: #ffffff; padding: 0; }
  .cert-container { border: 2px solid #000000; outline: none; box-shadow: none; padding: 20px; }
}
)";

// Appends the document piece by piece; `text` escapes, `raw` does not.
class Page {
 public:
  // Copies the view's characters at once, so a temporary string passed in only has to live until
  // the call returns. Returning the page itself is what lets the sections be written as one chain.
  Page& raw(std::string_view s) {
    out_ += s;
    return *this;
  }
  // Takes plain text, not markup: "A&B" is appended as "A&amp;B", and a value that was already
  // escaped would come out escaped twice.
  Page& text(std::string_view s) {
    out_ += html_escape(s);
    return *this;
  }
  // A label over its value; `value_class` joins "meta-val".
  Page& pair(std::string_view label, std::string_view value_html, std::string_view value_class = {}) {
    // The value is appended as markup, which lets a caller join escaped record text with fixed
    // words; free text therefore has to go through escaped() before it gets here.
    raw("<div><span class=\"meta-label\">").raw(label).raw("</span><span class=\"meta-val");
    // The space keeps the two class names apart: "mono" gives the class list "meta-val mono", and
    // an empty class adds nothing.
    if (!value_class.empty()) raw(" ").raw(value_class);
    return raw("\">").raw(value_html).raw("</span></div>\n");
  }
  // Both arguments are appended unescaped, so this suits fixed titles and digest, key or signature
  // strings, not free text.
  Page& hash_box(std::string_view title, std::string_view value) {
    return raw("<div class=\"hash-box\"><div class=\"hash-title\">")
        .raw(title)
        .raw("</div><div class=\"hash-code mono\">")
        .raw(value)
        .raw("</div></div>\n");
  }
  // Leaves two elements open, the card and its body, for card_end to close. The body class
  // replaces the default instead of adding to it, which is why the manifest passes "card-body
  // flush" and not just "flush".
  Page& card_head(std::string_view title, std::string_view body_class = "card-body") {
    return raw("<div class=\"card\">\n<div class=\"card-head\">")
        .raw(title)
        .raw("</div>\n<div class=\"")
        .raw(body_class)
        .raw("\">\n");
  }
  // Closes the body and then the card. Anything opened inside the body, such as a grid, must be
  // closed before this call, or these end tags would close the wrong elements.
  Page& card_end() { return raw("</div>\n</div>\n"); }
  // Moves the buffer out without copying it, so this is the last call on a page; the text left
  // behind is unspecified.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Gives the escaped text as a string, for values joined with other words before they reach pair.
// The temporary lives until the end of the full expression, so the view that pair receives stays
// valid while it is copied.
std::string escaped(std::string_view s) {
  return html_escape(s);
}

// Writes the card with the complete list, one table row per item, without the row limit of the
// PDF. The body has no padding, so that the table reaches the card's edges.
void manifest(Page& page, const std::vector<TransformationItem>& items) {
  page.card_head("Redaction, Masking & Generalization Manifest", "card-body flush")
      .raw(
          "<table class=\"manifest-table\">\n<thead><tr><th>Target Column</th><th>Transform Applied</th>"
          "<th>Referenced Standard (verify)</th><th>Transform Detail</th></tr></thead>\n<tbody>\n");
  // An empty manifest still gets its table and headings, with one row saying so. The colspan of 4
  // matches the four headings and has to change with them.
  if (items.empty())
    page.raw(
        "<tr><td colspan=\"4\" class=\"empty-msg\">No column redactions or transformations were recorded for "
        "this dataset.</td></tr>\n");
  for (const auto& item : items) {
    page.raw("<tr><td class=\"col-name\">")
        .text(item.column)
        .raw("</td><td><span class=\"pill\">")
        .text(item.operation)
        .raw("</span></td><td class=\"basis\">")
        .text(item.statutory_basis)
        .raw("</td><td class=\"details\">")
        .text(item.details)
        .raw("</td></tr>\n");
  }
  page.raw("</tbody>\n</table>\n").card_end();
}

}  // namespace

// Reads each input character once and never looks at its own output, so the "&" of an added entity
// is not escaped again. For example, "a<b & c" becomes "a&lt;b &amp; c". The bytes of multi-byte
// UTF-8 characters never equal the five ASCII characters, so they pass through unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  // The result is at least as long as the input, so this avoids regrowth for text without special
  // characters; each replacement can still make the string grow.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        // The numeric form is used because HTML 4 does not define a named entity for the
        // apostrophe.
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Works from the record alone and changes nothing in it. The order of the statements is the order
// on the page, and the container opened with the body stays open until the last fragment.
std::string render_certificate_html(const ComplianceCertificate& c) {
  Page page;
  page.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n<title>Compliance Certificate: ")
      .text(c.cert_id)
      .raw("</title>\n<style>\n")
      .raw(STYLE)
      .raw("</style>\n</head>\n<body>\n<div class=\"cert-container\">\n");

  // This literal and several later ones hold a middle dot outside ASCII, so the source has to be
  // compiled as UTF-8 to agree with the charset declared in the head.
  page.raw(
      "<div class=\"header\">\n<div class=\"title\">Certificate of Redaction &amp; Data Integrity</div>\n"
      "<div class=\"subtitle\">Local Processing Record · Redaction &amp; Change Summary</div>\n"
      "<div class=\"integrity-mark\">SHA-256 Cryptographic Integrity Verification</div>\n</div>\n");

  // The local time and its zone are escaped separately and joined with plain brackets; the
  // brackets need no escaping.
  page.raw("<div class=\"cert-id-bar\">\n")
      .pair("Certificate ID", escaped(c.cert_id), "mono")
      .pair("Generated Timestamp", escaped(c.generated_at_local) + " (" + escaped(c.timezone) + ")")
      .pair("UTC Timestamp", escaped(c.generated_at_utc), "mono")
      .raw("</div>\n");

  page.card_head("Source Dataset (Pre-Transformation)")
      .raw("<div class=\"grid2\">\n")
      .pair("File Name", escaped(c.source_filename))
      .pair("File Path", escaped(c.source_path), "mono")
      .pair("File Size", std::to_string(c.source_bytes) + " bytes")
      .pair("Total Records Processed", std::to_string(c.source_rows) + " rows")
      .raw("</div>\n");
  // The grid is already closed here, so the range gets a block of its own across the card. It is
  // built by hand because pair has no outer class for the spacing above it.
  if (c.bates_range)
    page.raw(
            "<div class=\"meta-card\"><span class=\"meta-label\">Bates Stamping Range</span>"
            "<span class=\"meta-val bates-badge\">")
        .text(*c.bates_range)
        .raw("</span></div>\n");
  // Closes the source card whether or not a range was written, so it must stay outside the
  // condition.
  page.hash_box("Source File SHA-256 Digest", c.source_sha256).card_end();

  // The card needs both the path and the digest. With only one of them the whole section is left
  // out, including the row count.
  if (c.exported_path && c.exported_sha256) {
    page.card_head("Exported Redacted Dataset")
        .raw("<div class=\"grid2\">\n")
        .pair("Path / Destination", escaped(*c.exported_path), "mono")
        .pair("Rows Exported", std::to_string(c.exported_rows))
        .raw("</div>\n")
        .hash_box("Output File SHA-256 Digest", *c.exported_sha256)
        .card_end();
  }

  manifest(page, c.transformation_manifest);

  const SystemInfo& system = c.system_info;
  page.card_head("System & Technical Custodian Information")
      .raw("<div class=\"grid2\">\n")
      .pair("Host Workstation", escaped(system.computer_name))
      .pair("Executing Operator", escaped(system.operator_name))
      .pair("Software & Engine", "Zarnu v" + escaped(system.software_version) + " (" + escaped(system.engine) + ")")
      .pair("Certificate Fingerprint (SHA-256)", c.certificate_fingerprint, "mono")
      .raw("</div>\n")
      .card_end();

  // The signature shown here is described as covering the fingerprint in the card above, so the
  // two are meant to be read together. Without an attestation nothing is written, not even an
  // empty card.
  if (c.attestation) {
    const Attestation& a = *c.attestation;
    page.card_head("Local Device Attestation")
        .raw("<div class=\"grid2\">\n")
        .pair("Attested By", escaped(a.name) + " · " + escaped(a.role))
        .pair("Attested At", escaped(a.signed_at_local) + " (" + escaped(a.signed_at_utc) + " UTC)")
        .raw("</div>\n")
        .hash_box("Device Public Key (Ed25519)", a.public_key)
        .hash_box("Signature", a.signature)
        .raw(
            "<div class=\"disclaimer-desc\" style=\"margin-top:8px;\">A local, device-held Ed25519 signature over "
            "the certificate fingerprint. It shows the named person attested to this exact certificate, on this "
            "device, at this time. It is not an identity-verified electronic signature service and does not by "
            "itself create a legal signature.</div>\n")
        .card_end();
  }

  page.raw(
      "<div class=\"review-block\">\n<div class=\"review-note\">Sign below only after independent review. See "
      "the compliance notice below.</div>\n<div class=\"signatures\">\n"
      "<div><div class=\"sig-line\"></div><div class=\"sig-title\">Reviewed by (Legal Counsel / Compliance "
      "Officer)</div><div class=\"sig-sub\">Print Name & Signature / Bar / Reg ID</div></div>\n"
      "<div><div class=\"sig-line\"></div><div class=\"sig-title\">Prepared by (Technical Custodian)</div>"
      "<div class=\"sig-sub\">Print Name & Signature / Organization</div></div>\n</div>\n</div>\n");

  // The disclaimer and the statement come from the record and are escaped, so markup inside them
  // shows as characters and cannot close the paragraph early.
  page.raw(
          "<div class=\"compliance-notice\">\n<div class=\"notice-title\">Compliance Notice & Local Processing "
          "Record</div>\n<p>")
      .text(c.disclaimer)
      .raw("</p>\n<p><strong>Local-Only Processing:</strong> ")
      .text(c.airgap_verification.statement)
      .raw("</p>\n</div>\n");

  page.raw(
      "<div class=\"footer\"><span>Generated by Zarnu · Redaction & Change Summary</span><span>Page 1 of 1 · "
      "SHA-256 Digest (tamper-evident, independently verifiable)</span></div>\n");

  // The first end tag closes the container opened together with the body; every section before it
  // has closed its own elements.
  page.raw("</div>\n</body>\n</html>\n");
  return page.take();
}

}  // namespace zarnu::compliance
