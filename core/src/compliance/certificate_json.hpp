#pragma once

// The certificate's two JSON forms, both by the one JSON writer so that the bytes fingerprinted are the bytes
// replied and saved: every key always written, in the record's field order, an absent value as null. Texts
// must be valid UTF-8 already (the writer would replace other bytes, and the fingerprint would not match what
// a caller holds).

#include <string>

#include "compliance/certificate.hpp"
#include "json/writer.hpp"

namespace zarnu::compliance {

// The records as JSON objects, for writing a certificate inside a larger document.
void write(json::Writer& w, const AirgapVerification& v);
void write(json::Writer& w, const TransformationItem& item);
void write(json::Writer& w, const SystemInfo& info);
void write(json::Writer& w, const Attestation& a);
void write(json::Writer& w, const ComplianceCertificate& c);

// The reply form: one object without any white space. The fingerprint is taken over this form.
std::string certificate_compact_json(const ComplianceCertificate& c);

// The saved file: the same object with two spaces of indent per level, ": " after a key, "[]" for an empty
// manifest and no line break at the end. It cannot fail.
std::string render_certificate_json(const ComplianceCertificate& c);

}  // namespace zarnu::compliance
