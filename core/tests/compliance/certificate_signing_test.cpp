/*
 * Checks how a compliance certificate is fingerprinted and signed. The fingerprint, Ed25519 and
 * base64 tests compare results with fixed values or with each other. The attestation and seed
 * tests prepare a temporary directory, with or without a key file, then call set_data_dir inside
 * in_child before anything asks for the seed. That order matters because a seed once found is kept
 * for the run. Each in_child body returns an empty string for success and otherwise says what went
 * wrong.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "certificate_fixtures.hpp"
#include "compliance/attestation.hpp"
#include "compliance/base64.hpp"
#include "compliance/device_seed.hpp"
#include "compliance/ed25519.hpp"
#include "compliance/fingerprint.hpp"
#include "files/hex.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"
#include "vault/master.hpp"

namespace zarnu::compliance {
namespace {

using support::in_child;
using support::TempDir;
using support::write_text;

const std::string KEY_A = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string KEY_B(64, 'b');
const std::string FINGERPRINT(64, 'f');

// Decoded by OpenSSL, not by our encoder's own inverse.
std::optional<std::string> from_base64(std::string text) {
  if (text.find('=') != std::string::npos) return std::nullopt;
  // Padding brings the length to a multiple of 4: the 86 characters of a 64-byte signature need 2
  // more.
  const std::size_t pad = (4 - text.size() % 4) % 4;
  // One character over a multiple of 4 holds 6 bits, too few for a byte, so no encoder writes that
  // length.
  if (pad == 3) return std::nullopt;
  text.append(pad, '=');
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock also counts the bytes that padding stands for: 88 characters give 66, and
  // taking off pad leaves the true 64.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// Puts seed and failure into one string for a single comparison. The error prefix differs from the
// one in derived_seed, so two failures never compare equal.
std::string seed_or_error() {
  auto seed = device_secret_hex();
  return seed ? std::string(seed->view()) : "error: " + seed.error();
}

std::string derived_seed() {
  auto key = vault::purpose_key("certificate-v1");
  return key ? to_hex(key->bytes()) : "no derived key: " + key.error();
}

std::optional<Attestation> sign(std::string_view name, std::string_view role = "Officer") {
  return sign_attestation(FINGERPRINT, name, role, "05 Jan 2024 at 15:30", "05 Jan 2024 at 14:30");
}

// A changed tag or JSON form would alter the fingerprints of certificates already saved, so
// literal values are expected here rather than the constants on both sides.
TEST(CertificateFingerprint, TagsStayAsSavedCertificatesNeedThem) {
  EXPECT_EQ(FINGERPRINT_TAG, "zarnu-fingerprint-v1:");
  EXPECT_EQ(ATTESTATION_TAG, "zarnu-attestation-v1");
  // SHA-256 of the tag and the bare record's compact form, worked out apart from this code.
  EXPECT_EQ(compute_certificate_fingerprint(test::bare_certificate()),
            "3511acfa6b016c44a5ca0c4dff57fb51bdcff357b5f03bef27941545f051ebc8");
  // The quote and the line feed show JSON escaping: the raw string expects a backslash and the
  // letter n, not a real line break.
  EXPECT_EQ(attestation_payload("f", "O\"Neil\n", "role", "local", "utc"),
            R"(["zarnu-attestation-v1","f","O\"Neil\n","role","local","utc"])");
}

TEST(CertificateFingerprint, CoversEverythingButTheAttestationAndItself) {
  const ComplianceCertificate base = test::full_certificate();
  const std::string fingerprint = compute_certificate_fingerprint(base);
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Without its attestation, and with its own fingerprint filled in, the certificate must still
  // hash the same; otherwise storing either would invalidate it.
  ComplianceCertificate unsigned_copy = base;
  unsigned_copy.attestation.reset();
  unsigned_copy.certificate_fingerprint = fingerprint;
  EXPECT_EQ(compute_certificate_fingerprint(unsigned_copy), fingerprint);
  ComplianceCertificate resigned = base;
  resigned.attestation->signature = "other";
  resigned.attestation->name = "Someone Else";
  EXPECT_EQ(compute_certificate_fingerprint(resigned), fingerprint);

  using Change = void (*)(ComplianceCertificate&);
  // One change per row, made to a fresh copy and noticed by itself. Besides changed values, the
  // rows cover missing optionals, an empty text and the order of the manifest. The fixture needs
  // at least two manifest rows for the swap.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"cert_id", [](ComplianceCertificate& c) { c.cert_id += "0"; }},
      {"generated_at_utc", [](ComplianceCertificate& c) { c.generated_at_utc = "05 Jan 2024 at 14:31"; }},
      {"timezone", [](ComplianceCertificate& c) { c.timezone = "UTC"; }},
      {"source_path", [](ComplianceCertificate& c) { c.source_path += " "; }},
      {"source_sha256", [](ComplianceCertificate& c) { c.source_sha256[0] = 'b'; }},
      {"source_bytes", [](ComplianceCertificate& c) { ++c.source_bytes; }},
      {"source_rows", [](ComplianceCertificate& c) { ++c.source_rows; }},
      {"exported_filename empty", [](ComplianceCertificate& c) { c.exported_filename = ""; }},
      {"exported_bytes absent", [](ComplianceCertificate& c) { c.exported_bytes.reset(); }},
      {"exported_rows", [](ComplianceCertificate& c) { --c.exported_rows; }},
      {"bates_range absent", [](ComplianceCertificate& c) { c.bates_range.reset(); }},
      {"socket count unavailable",
       [](ComplianceCertificate& c) { c.airgap_verification.open_sockets_observed.reset(); }},
      {"statement", [](ComplianceCertificate& c) { c.airgap_verification.statement += "."; }},
      {"manifest rows swapped",
       [](ComplianceCertificate& c) { std::swap(c.transformation_manifest[0], c.transformation_manifest[1]); }},
      {"manifest row dropped", [](ComplianceCertificate& c) { c.transformation_manifest.pop_back(); }},
      {"manifest detail", [](ComplianceCertificate& c) { c.transformation_manifest[1].details += "!"; }},
      {"operator", [](ComplianceCertificate& c) { c.system_info.operator_name = "bo"; }},
      {"disclaimer", [](ComplianceCertificate& c) { c.disclaimer.clear(); }},
  };
  for (const auto& [what, change] : changes) {
    ComplianceCertificate changed = base;
    change(changed);
    EXPECT_NE(compute_certificate_fingerprint(changed), fingerprint) << what;
  }
}

// Ed25519 signing is deterministic, so whole results can be compared with fixed text. The 64
// signature bytes take 86 characters without padding.
TEST(CertificateEd25519, Rfc8032FirstTestVector) {
  const std::string seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
  EXPECT_EQ(ed25519_public_key_hex(seed), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // The empty message, then "." and the published signature without padding.
  EXPECT_EQ(ed25519_sign("", seed),
            ".5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw");
}

TEST(CertificateEd25519, SeedsThatAreNot32HexadecimalBytesAreRefused) {
  // The lengths are 3, 63, 64 (not hexadecimal), 62, 66 and 0. The 62 and 66 digits decode to 31
  // and 33 whole bytes, so a check for valid hexadecimal alone would let them through.
  for (const std::string& seed :
       {std::string("abc"), KEY_A.substr(1), std::string(64, 'g'), KEY_A.substr(2), KEY_A + "00", std::string()}) {
    EXPECT_EQ(ed25519_sign("message", seed), std::unexpected(std::string("bad secret key"))) << seed;
    EXPECT_EQ(ed25519_public_key_hex(seed), std::unexpected(std::string("bad secret key"))) << seed;
  }
}

TEST(CertificateEd25519, Base64HasTheStandardAlphabetAndNoPadding) {
  // Lengths 0 to 6 cover each remainder by 3. The last row's bits split into 62, 63, 62, 63, the
  // two values where the URL-safe alphabet differs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_unpadded(in), out) << in;
}

TEST(CertificateAttestation, SignatureCarriesItsPayloadAndVerifiesWithOpenSsl) {
  TempDir dir;
  write_text(dir / "cert_signing.key", KEY_A);
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    // Outer spaces and double quotes must come through untouched: the name is not trimmed, and the
    // quotes must survive JSON escaping.
    const auto a = sign(" Ana O'Neil ", "Officer \"Data\"");
    if (!a) return "not signed";
    if (a->name != " Ana O'Neil " || a->role != "Officer \"Data\"" || a->signed_at_local != "05 Jan 2024 at 15:30" ||
        a->signed_at_utc != "05 Jan 2024 at 14:30")
      return "fields not as given";
    if (a->public_key != ed25519_public_key_hex(KEY_A)) return "public key " + a->public_key;
    const auto dot = a->signature.find('.');
    if (dot == std::string::npos) return "no dot in " + a->signature;
    const auto payload = from_base64(a->signature.substr(0, dot));
    const auto signature = from_base64(a->signature.substr(dot + 1));
    if (!payload || !signature || signature->size() != 64) return "not base64 without padding: " + a->signature;
    const auto array = nlohmann::json::parse(*payload);
    // The signed text must repeat the attestation's visible fields; otherwise a valid signature
    // could sit beside a different name, role or time.
    if (!array.is_array() || array.size() != 6 || array[0] != ATTESTATION_TAG || array[1] != FINGERPRINT ||
        array[2] != a->name || array[3] != a->role || array[4] != a->signed_at_local || array[5] != a->signed_at_utc)
      return "payload " + *payload;
    if (sign(" Ana O'Neil ", "Officer \"Data\"")->signature != a->signature) return "signatures differ";

    // The raw public key in a SubjectPublicKeyInfo, for OpenSSL's own check.
    const auto der = from_hex("302a300506032b6570032100" + a->public_key);
    write_text(dir / "key.der", std::string(der->begin(), der->end()));
    // The signature covers the decoded JSON bytes, not their base64 text, so the decoded forms are
    // written out.
    write_text(dir / "payload", *payload);
    write_text(dir / "signature", *signature);
    const std::string said = test::output_of("openssl pkeyutl -verify -pubin -keyform DER -inkey " +
                                             test::shell_quote((dir / "key.der").string()) + " -rawin -in " +
                                             test::shell_quote((dir / "payload").string()) + " -sigfile " +
                                             test::shell_quote((dir / "signature").string()));
    if (said.find("Signature Verified Successfully") == std::string::npos) return "openssl: " + said;
    return "";
  });
}

TEST(CertificateAttestation, BlankNamesAreNotSigned) {
  TempDir dir;
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    for (const char* name : {"", "   ", "\t\n "})
      if (sign(name)) return std::string("signed for '") + name + "'";
    // Shows that the refusals above come from the names; with no key file here, the derived seed
    // signs.
    if (!sign("A")) return "a one-letter name is a name";
    return "";
  });
}

TEST(CertificateSeed, FromTheKeyFileElseFromTheMasterKey) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    bool from_file;
  };
  // White space around the digits is ignored. A file that can be read but holds no valid seed
  // counts like a missing one, and signing goes on with the derived seed.
  const std::vector<Case> cases = {
      {"64 digits with white space around", "\n  " + KEY_A + " \n", true},
      {"no file", std::nullopt, false},
      {"63 digits", KEY_A.substr(1), false},
      {"not hexadecimal", std::string(64, 'z'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh directory and its own in_child, as a seed kept from one case would
    // decide the next.
    TempDir dir;
    if (c.file) write_text(dir / "cert_signing.key", *c.file);
    in_child([&]() -> std::string {
      set_data_dir(dir.path());
      if (certificate_key_path() != dir.path() / "cert_signing.key") return "wrong key path";
      const std::string expected = c.from_file ? KEY_A : derived_seed();
      if (seed_or_error() != expected) return "seed " + seed_or_error() + ", expected " + expected;
      const auto a = sign("Ana");
      if (!a || a->public_key != ed25519_public_key_hex(expected)) return "signed with another key";
      return "";
    });
  }
}

TEST(CertificateSeed, MadeOnceWhenManyThreadsAskAtOnce) {
  TempDir dir;
  write_text(dir / "cert_signing.key", KEY_A);
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    constexpr int THREADS = 16;
    // Holds each thread until all 16 have arrived, so the first requests for the seed fall close
    // together.
    std::latch start(THREADS);
    // Sized beforehand so that each thread writes its own element without a lock. A failed signing
    // leaves it empty, which the comparison below reports.
    std::vector<std::string> keys(THREADS);
    {
      // The jthreads join when this block ends, so keys is read after the last write.
      std::vector<std::jthread> threads;
      for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          if (auto a = sign("Ana")) keys[i] = a->public_key;
        });
      }
    }
    const auto expected = ed25519_public_key_hex(KEY_A);
    for (int i = 0; i < THREADS; ++i)
      if (keys[i] != expected) return "thread " + std::to_string(i) + " signed with '" + keys[i] + "'";
    // Kept for the run: a key file written later waits for the next start.
    write_text(dir / "cert_signing.key", KEY_B);
    if (seed_or_error() != KEY_A) return "seed changed within the run";
    return "";
  });
}

TEST(CertificateSeed, UnreadableKeyFileSignsNothingAndIsTriedAgain) {
  TempDir dir;
  // A directory under the key file's name exists but cannot be read as a file, whatever rights the
  // user running the test has.
  std::filesystem::create_directory(dir / "cert_signing.key");
  in_child([&]() -> std::string {
    set_data_dir(dir.path());
    // The derived seed must not step in here: it would sign with a different key although a key
    // file is present.
    if (sign("Ana")) return "signed with an unreadable key file";
    if (device_secret_hex()) return "a seed without its key file";
    std::filesystem::remove(dir / "cert_signing.key");
    write_text(dir / "cert_signing.key", KEY_B);
    // Unlike a found seed, the failure was not kept: the same run picks up the repaired file.
    const auto a = sign("Ana");
    if (!a || a->public_key != ed25519_public_key_hex(KEY_B)) return "the repaired file was not used";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::compliance
