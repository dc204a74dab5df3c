/*
 * Pins the certificate's two JSON forms, compact and pretty, byte for byte against stored texts
 * for the full and the bare fixture. A second test gives each fixture a computed fingerprint,
 * saves the pretty form and lets Python recompute the fingerprint and validate the file against
 * the schema. It then parses both forms and compares them, so they may differ in layout but not in
 * content or key order. A change to a fixture, a key or the key order must be carried into all the
 * stored texts it touches.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "certificate_fixtures.hpp"
#include "compliance/certificate_html.hpp"
#include "compliance/certificate_json.hpp"
#include "compliance/fingerprint.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::compliance {
namespace {

using support::TempDir;
using support::write_text;
using test::data_folder;
using test::output_of;
using test::shell_quote;

const std::string FULL_COMPACT =
    R"json({"cert_id":"CERT-ZARNU-65981C40","generated_at_utc":"05 Jan 2024 at 14:30")json"
    R"json(,"generated_at_local":"05 Jan 2024 at 15:30","timezone":"Europe/Berlin")json"
    R"json(,"source_filename":"patients & visits.csv","source_path":"/data/in/patients & visits.csv")json"
    R"json(,"source_sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa00000000000000000000000000000000")json"
    R"json(,"source_bytes":1048576,"source_rows":1200,"exported_filename":"clean.csv")json"
    R"json(,"exported_path":"/data/out/clean.csv")json"
    R"json(,"exported_sha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")json"
    R"json(,"exported_bytes":524288,"exported_rows":1198,"bates_range":"ABC000001 to ABC001198")json"
    R"json(,"airgap_verification":{"open_sockets_observed":0,"measurement_method":"lsof -a -i -p 4242")json"
    R"json(,"statement":"No open network sockets were observed."})json"
    R"json(,"transformation_manifest":[{"column":"a\"b\\c\b\t\n\f\r\u001f <&>' Zoë 名前","operation":"Mask")json"
    R"json(,"statutory_basis":"GDPR Art. 32 <pseudonymisation>")json"
    R"json(,"details":"Replaced with ***"},{"column":"All columns","operation":"Reorder")json"
    R"json(,"statutory_basis":"Data minimisation","details":"Columns put in a new order"}])json"
    R"json(,"system_info":{"computer_name":"ws-01","operator":"ana","software_version":"2.0.1")json"
    R"json(,"engine":"DuckDB In-Process Engine"})json"
    R"json(,"certificate_fingerprint":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc")json"
    R"json(,"disclaimer":"Suggested references only; verify them.","attestation":{"name":"Ana O'Neil")json"
    R"json(,"role":"Officer","signed_at_local":"05 Jan 2024 at 15:30","signed_at_utc":"05 Jan 2024 at 14:30")json"
    R"json(,"signature":"WyJ6YXJudSJd.c2lnbmF0dXJl")json"
    R"json(,"public_key":"dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"}})json";

// The same record with two spaces for each level and one space after each colon. The literal
// starts right at the opening brace and stops right at the closing one, so the rendered text must
// have no line feed at its end. Reindenting this block changes the expected bytes.
const std::string FULL_PRETTY = R"json({
  "cert_id": "CERT-ZARNU-65981C40",
  "generated_at_utc": "05 Jan 2024 at 14:30",
  "generated_at_local": "05 Jan 2024 at 15:30",
  "timezone": "Europe/Berlin",
  "source_filename": "patients & visits.csv",
  "source_path": "/data/in/patients & visits.csv",
  "source_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa00000000000000000000000000000000",
  "source_bytes": 1048576,
  "source_rows": 1200,
  "exported_filename": "clean.csv",
  "exported_path": "/data/out/clean.csv",
  "exported_sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
  "exported_bytes": 524288,
  "exported_rows": 1198,
  "bates_range": "ABC000001 to ABC001198",
  "airgap_verification": {
    "open_sockets_observed": 0,
    "measurement_method": "lsof -a -i -p 4242",
    "statement": "No open network sockets were observed."
  },
  "transformation_manifest": [
    {
      "column": "a\"b\\c\b\t\n\f\r\u001f <&>' Zoë 名前",
      "operation": "Mask",
      "statutory_basis": "GDPR Art. 32 <pseudonymisation>",
      "details": "Replaced with ***"
    },
    {
      "column": "All columns",
      "operation": "Reorder",
      "statutory_basis": "Data minimisation",
      "details": "Columns put in a new order"
    }
  ],
  "system_info": {
    "computer_name": "ws-01",
    "operator": "ana",
    "software_version": "2.0.1",
    "engine": "DuckDB In-Process Engine"
  },
  "certificate_fingerprint": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
  "disclaimer": "Suggested references only; verify them.",
  "attestation": {
    "name": "Ana O'Neil",
    "role": "Officer",
    "signed_at_local": "05 Jan 2024 at 15:30",
    "signed_at_utc": "05 Jan 2024 at 14:30",
    "signature": "WyJ6YXJudSJd.c2lnbmF0dXJl",
    "public_key": "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
  }
})json";

// Optional values that are not set are written as null, not left out, so both fixtures give the
// same top-level keys. Source fields that the bare fixture leaves alone come out as an empty
// string or 0 instead, and an empty manifest as []. The row count of 3 shows that exported_rows
// can be present while the other export fields are null.
const std::string BARE_COMPACT =
    R"json({"cert_id":"CERT-ZARNU-00000001","generated_at_utc":"01 Jan 1970 at 00:00")json"
    R"json(,"generated_at_local":"01 Jan 1970 at 00:00","timezone":"UTC","source_filename":"Untitled")json"
    R"json(,"source_path":"","source_sha256":"memory_source","source_bytes":0,"source_rows":0)json"
    R"json(,"exported_filename":null,"exported_path":null,"exported_sha256":null,"exported_bytes":null)json"
    R"json(,"exported_rows":3,"bates_range":null,"airgap_verification":{"open_sockets_observed":null)json"
    R"json(,"measurement_method":"unavailable","statement":"The check could not be run."})json"
    R"json(,"transformation_manifest":[],"system_info":{"computer_name":"ws-01","operator":"ana")json"
    R"json(,"software_version":"2.0.1","engine":"DuckDB In-Process Engine"},"certificate_fingerprint":"")json"
    R"json(,"disclaimer":"Suggested references only; verify them.","attestation":null})json";

// The empty manifest stays [] on its own line even in the pretty form, with no line break between
// the brackets.
const std::string BARE_PRETTY = R"json({
  "cert_id": "CERT-ZARNU-00000001",
  "generated_at_utc": "01 Jan 1970 at 00:00",
  "generated_at_local": "01 Jan 1970 at 00:00",
  "timezone": "UTC",
  "source_filename": "Untitled",
  "source_path": "",
  "source_sha256": "memory_source",
  "source_bytes": 0,
  "source_rows": 0,
  "exported_filename": null,
  "exported_path": null,
  "exported_sha256": null,
  "exported_bytes": null,
  "exported_rows": 3,
  "bates_range": null,
  "airgap_verification": {
    "open_sockets_observed": null,
    "measurement_method": "unavailable",
    "statement": "The check could not be run."
  },
  "transformation_manifest": [],
  "system_info": {
    "computer_name": "ws-01",
    "operator": "ana",
    "software_version": "2.0.1",
    "engine": "DuckDB In-Process Engine"
  },
  "certificate_fingerprint": "",
  "disclaimer": "Suggested references only; verify them.",
  "attestation": null
})json";

TEST(CertificateJson, GoldenRecordsGiveTheirCompactAndPrettyBytes) {
  // The full fixture's fingerprint is just 64 times "c" and comes out as it went in, and the bare
  // one's stays empty: rendering copies the field and does not compute it.
  EXPECT_EQ(certificate_compact_json(test::full_certificate()), FULL_COMPACT);
  EXPECT_EQ(render_certificate_json(test::full_certificate()), FULL_PRETTY);
  EXPECT_EQ(certificate_compact_json(test::bare_certificate()), BARE_COMPACT);
  EXPECT_EQ(render_certificate_json(test::bare_certificate()), BARE_PRETTY);
}

// Each record passes three checks: the fingerprint script, the schema, and equality of the two
// forms. The last one parses into ordered_json, which keeps keys in document order, so a different
// key order counts as a difference as well.
TEST(CertificateJson, IndependentReadersAgreeWithTheSavedFiles) {
  TempDir dir;
  // The first of each pair serves both as the file name in the temporary folder and as the trace
  // label in failure messages.
  const std::vector<std::pair<std::string, ComplianceCertificate>> saved = {{"full.json", test::full_certificate()},
                                                                            {"bare.json", test::bare_certificate()}};
  // Taken by value on purpose: the list is const, and the loop body writes the fingerprint into
  // its own copy.
  for (auto [name, certificate] : saved) {
    SCOPED_TRACE(name);
    // This must come before rendering, so that the saved file carries the digest the script is
    // compared with. When it is computed, the field still holds the fixture's value, 64 times "c"
    // or nothing, while the script later sees the digest there. The two can agree only if the
    // field's own content does not affect the result.
    certificate.certificate_fingerprint = compute_certificate_fingerprint(certificate);
    // The script's output is compared untrimmed, so it has to print the digest with no line feed
    // after it.
    write_text(dir / name, render_certificate_json(certificate));
    // The standard library alone recomputes the fingerprint from the pretty file.
    EXPECT_EQ(output_of("python3 " + shell_quote((data_folder() / "certificate_fingerprint.py").string()) + " " +
                        shell_quote((dir / name).string())),
              certificate.certificate_fingerprint);
    // The returned text is not needed: validate raises on a mismatch, Python then ends with a
    // nonzero status, and output_of records that as a test failure. The first argument is the
    // certificate, the second the schema. This step needs the jsonschema package installed for
    // python3. The Python code uses no single quotes because the shell command wraps it in them.
    output_of(
        "python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
        "json.load(open(sys.argv[2])))' " +
        shell_quote((dir / name).string()) + " " + shell_quote((data_folder() / "certificate.schema.json").string()));
    // The reply form is the same document.
    EXPECT_EQ(nlohmann::ordered_json::parse(certificate_compact_json(certificate)),
              nlohmann::ordered_json::parse(render_certificate_json(certificate)));
  }
}

}  // namespace
}  // namespace zarnu::compliance
