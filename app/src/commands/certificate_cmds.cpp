// The certificate commands: the certificate of the current view, or the receipt of an earlier export checked
// against its file and its source, replied as JSON or written as HTML, JSON and PDF.
#include <mutex>
#include <utility>

#include "commands/bodies.hpp"
#include "commands/certificates.hpp"
#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "compliance/attestation.hpp"
#include "compliance/certificate_html.hpp"
#include "compliance/certificate_json.hpp"
#include "compliance/certificate_pdf.hpp"
#include "compliance/digest.hpp"
#include "compliance/fingerprint.hpp"
#include "compliance/manifest.hpp"
#include "outputs/export_output.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::commands {
namespace {

Failure say(std::string_view sentence) {
  return refused(std::string(sentence));
}

// The receipt of the export to `path`, its exported file unchanged and its source verified once.
std::expected<compliance::ComplianceCertificate, Failure> receipt_for(AppState& st, const CertificateInputs& in,
                                                                      const std::string& path) {
  // A copy, so the receipts mutex is held for the lookup alone and not while files are hashed.
  std::optional<compliance::ComplianceCertificate> found;
  {
    std::lock_guard lock(in.receipts->mutex);
    if (auto it = in.receipts->value.find(path); it != in.receipts->value.end()) found = it->second;
  }
  if (!found)
    return std::unexpected(say("This file has no receipt in this session. Export the view again to create one."));
  // Runs on each request, for receipts already verified too, so an export edited later is refused
  // even if it passed before.
  auto exported = compliance::file_sha256(path);
  if (!exported) return std::unexpected(other_failure(replies::err(exported.error())));
  if (found->exported_sha256 != *exported)
    return std::unexpected(say("The exported file changed after it was saved. Export again to create a new receipt."));
  // The source of a verified receipt is not looked at again; the receipt speaks for the file as it
  // was when verified.
  if (found->source_sha256 != compliance::PENDING_VERIFICATION) return *found;

  // Kept as it was found, since `found` is changed below and the store at the end compares against
  // this state.
  const compliance::ComplianceCertificate pending = *found;
  // A view without a source file was exported with an empty path, so there is nothing to hash.
  if (found->source_path.empty()) return std::unexpected(say("The original file is unavailable for verification."));
  std::optional<SourceDigest> fresh;
  // The path comes from the receipt, the identity and the cached digest from the tab. If the file
  // at that path no longer has the tab's identity, it is refused.
  auto digest = verified_digest(
      found->source_path, in.opened, in.cached,
      {"The original file is unavailable for verification.",
       "The source changed since it was opened. Reopen and export again to create a certificate."},
      &fresh);
  ZARNU_PROPAGATE(digest);
  // Neither mutex is held here; keep_digest takes the tabs mutex itself.
  if (fresh) keep_digest(st, in.number, *fresh);
  found->source_sha256 = std::move(*digest);
  // The stored fingerprint was made while the digest still read as pending, so it must be renewed
  // after the digest is set.
  found->certificate_fingerprint = compliance::compute_certificate_fingerprint(*found);
  {
    // Stored back only over the pending receipt it was made from: a new export to the path has replaced it.
    std::lock_guard lock(in.receipts->mutex);
    // Of two requests verifying the same receipt at once, the second finds it no longer equal to
    // `pending` and leaves the stored one alone. Each still returns its own copy.
    if (auto it = in.receipts->value.find(path); it != in.receipts->value.end() && it->second == pending)
      it->second = *found;
  }
  return *found;
}

}  // namespace

// Works in two stages: copies the inputs and gets a second connection under the tabs mutex, then
// does the slow work with it released. The mutex must be free by then, as keep_digest locks it
// again.
std::expected<compliance::ComplianceCertificate, Failure> certificate_for(AppState& st,
                                                                          const std::optional<std::string>& exported_path,
                                                                          const std::optional<Attest>& attest) {
  std::optional<CertificateInputs> in;
  std::optional<engine::Connection> con;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    auto got = certificate_inputs(tab, st.tabs.env);
    ZARNU_PROPAGATE(got);
    auto second = shared(tab);
    if (!second) return std::unexpected(replies::worded(second.error()));
    in.emplace(std::move(*got));
    con.emplace(std::move(*second));
  }

  // A placeholder failure; both branches below overwrite it.
  std::expected<compliance::ComplianceCertificate, Failure> cert = std::unexpected(Failure{});
  if (exported_path) {
    cert = receipt_for(st, *in, *exported_path);
  } else {
    std::optional<SourceDigest> fresh;
    cert = build_certificate_inner(*in, *con, true, &fresh);
    // Comes before the error check, so a digest already paid for is kept even when a later step,
    // such as counting the view, failed.
    if (fresh) keep_digest(st, in->number, *fresh);
  }
  ZARNU_PROPAGATE(cert);
  // Signs the finished fingerprint together with the certificate's own times, not the moment of
  // signing. The signature goes on the returned copy; the stored receipt stays unsigned.
  if (attest) {
    auto signed_by = compliance::sign_attestation(cert->certificate_fingerprint, attest->name, attest->role,
                                                  cert->generated_at_local, cert->generated_at_utc);
    if (!signed_by) return std::unexpected(other_failure("Could not sign the certificate."));
    cert->attestation = std::move(*signed_by);
  }
  return cert;
}

Result<compliance::ComplianceCertificate> get_compliance_certificate(const std::optional<std::string>& exported_path,
                                                                     AppState& st) {
  return certificate_for(st, exported_path, std::nullopt);
}

// Checks each destination before building anything, so a refused path costs no hashing and leaves
// no file written.
Done export_compliance_certificate(const std::optional<std::string>& dest_html,
                                   const std::optional<std::string>& dest_json,
                                   const std::optional<std::string>& dest_pdf,
                                   const std::optional<std::string>& exported_path,
                                   const std::optional<std::string>& attest_name,
                                   const std::optional<std::string>& attest_role, AppState& st,
                                   const WriteCheck& may_write) {
  if (!dest_html && !dest_json && !dest_pdf) return std::unexpected(say("Choose where to save the certificate."));
  for (const auto* dest : {&dest_html, &dest_json, &dest_pdf}) {
    if (!*dest) continue;
    ZARNU_PROPAGATE(may_write(**dest));
    // Taken anew for each destination and released with the iteration; certificate_for needs the
    // same mutex further down.
    std::lock_guard lock(st.mutex);
    ZARNU_PROPAGATE(not_an_open_source(**dest, st.tabs));
  }
  std::optional<Attest> attest;
  // A name of spaces alone, like "  ", gives an unsigned certificate. Trimming serves only this
  // test: the name is signed as typed, and a missing role becomes the empty text.
  if (attest_name && !text::trim_space(*attest_name).empty()) attest = Attest{*attest_name, attest_role.value_or("")};
  auto cert = certificate_for(st, exported_path, attest);
  ZARNU_PROPAGATE(cert);

  // The files are written one after another and the first failure returns, so an HTML file already
  // written stays when the JSON fails.
  if (dest_html)
    if (auto ok = outputs::write_export(*dest_html, compliance::render_certificate_html(*cert)); !ok)
      return std::unexpected(other_failure(replies::err(ok.error())));
  if (dest_json)
    if (auto ok = outputs::write_export(*dest_json, compliance::render_certificate_json(*cert)); !ok)
      return std::unexpected(other_failure(replies::err(ok.error())));
  // Unlike the other two, this renderer takes the destination and writes the file itself.
  if (dest_pdf)
    if (auto ok = compliance::render_certificate_pdf(*cert, *dest_pdf); !ok)
      return std::unexpected(other_failure(replies::err(ok.error())));
  return {};
}

}  // namespace zarnu::commands
