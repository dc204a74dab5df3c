#pragma once

// The compliance certificate as a one-page US Letter PDF in the built-in fonts. The page is drawn whole in
// memory at one of three densities and then written through a protected export output, so the destination
// holds either its old content or the complete new file. The file carries no creation time: the same record
// always gives the same bytes.

#include <expected>
#include <filesystem>
#include <string>

#include "compliance/certificate.hpp"

namespace zarnu::compliance {

enum class PdfDensity { roomy, medium, compact };

// How tightly a certificate is laid out, from whether it has an export path and an attestation and from the
// length of its manifest.
PdfDensity pdf_density(const ComplianceCertificate& cert);

// The whole file, or the first error of the PDF writer.
std::expected<std::string, std::string> certificate_pdf_bytes(const ComplianceCertificate& cert);

// Draws the certificate and writes it to destination (replacing what is there), or returns the first error.
std::expected<void, std::string> render_certificate_pdf(const ComplianceCertificate& cert,
                                                        const std::filesystem::path& destination);

}  // namespace zarnu::compliance
