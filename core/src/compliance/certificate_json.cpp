/*
 * Turns a certificate and its nested records into JSON, with one write overload for each record
 * type. The certificate's overload hands its nested records to the writer as members, and both
 * public functions run that same overload with only the layout changed. Key names and their order
 * are therefore set once, here, and changing either changes the bytes that get fingerprinted.
 */
#include "compliance/certificate_json.hpp"

namespace zarnu::compliance {

void write(json::Writer& w, const AirgapVerification& v) {
  w.begin_object()
      .member("open_sockets_observed", v.open_sockets_observed)
      .member("measurement_method", v.measurement_method)
      .member("statement", v.statement)
      .end_object();
}

void write(json::Writer& w, const TransformationItem& item) {
  w.begin_object()
      .member("column", item.column)
      .member("operation", item.operation)
      .member("statutory_basis", item.statutory_basis)
      .member("details", item.details)
      .end_object();
}

// The key is "operator" while the field is operator_name, since the bare word is reserved in C++.
void write(json::Writer& w, const SystemInfo& info) {
  w.begin_object()
      .member("computer_name", info.computer_name)
      .member("operator", info.operator_name)
      .member("software_version", info.software_version)
      .member("engine", info.engine)
      .end_object();
}

void write(json::Writer& w, const Attestation& a) {
  w.begin_object()
      .member("name", a.name)
      .member("role", a.role)
      .member("signed_at_local", a.signed_at_local)
      .member("signed_at_utc", a.signed_at_utc)
      .member("signature", a.signature)
      .member("public_key", a.public_key)
      .end_object();
}

// The fingerprint and the attestation are members too, so the output changes once either is filled
// in; a hash over the compact form depends on their state at that moment. The exported file name
// and byte count appear here but not on the HTML or PDF page.
void write(json::Writer& w, const ComplianceCertificate& c) {
  w.begin_object()
      .member("cert_id", c.cert_id)
      .member("generated_at_utc", c.generated_at_utc)
      .member("generated_at_local", c.generated_at_local)
      .member("timezone", c.timezone)
      .member("source_filename", c.source_filename)
      .member("source_path", c.source_path)
      .member("source_sha256", c.source_sha256)
      .member("source_bytes", c.source_bytes)
      .member("source_rows", c.source_rows)
      .member("exported_filename", c.exported_filename)
      .member("exported_path", c.exported_path)
      .member("exported_sha256", c.exported_sha256)
      .member("exported_bytes", c.exported_bytes)
      .member("exported_rows", c.exported_rows)
      .member("bates_range", c.bates_range)
      .member("airgap_verification", c.airgap_verification)
      .member("transformation_manifest", c.transformation_manifest)
      .member("system_info", c.system_info)
      .member("certificate_fingerprint", c.certificate_fingerprint)
      .member("disclaimer", c.disclaimer)
      .member("attestation", c.attestation)
      .end_object();
}

namespace {

// Uses a fresh writer for each call, so no state passes from one rendering to the next.
std::string in_layout(const ComplianceCertificate& c, json::Layout layout) {
  json::Writer w(layout);
  write(w, c);
  return w.take();
}

}  // namespace

std::string certificate_compact_json(const ComplianceCertificate& c) {
  return in_layout(c, json::Layout::compact);
}

std::string render_certificate_json(const ComplianceCertificate& c) {
  return in_layout(c, json::Layout::pretty);
}

}  // namespace zarnu::compliance
