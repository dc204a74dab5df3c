#pragma once

// The certificate as one self-contained HTML page (its style sheet embedded). Texts from the record go in
// through html_escape; digests, keys, signatures and numbers, which cannot hold markup, go in as they are.

#include <string>
#include <string_view>

#include "compliance/certificate.hpp"

namespace zarnu::compliance {

// "&" first, so that nothing is escaped twice, then "<", ">", the double quotation mark and the apostrophe.
std::string html_escape(std::string_view text);

// The whole document; it cannot fail.
std::string render_certificate_html(const ComplianceCertificate& c);

}  // namespace zarnu::compliance
