// Stored files depend on these layouts: each is opened here with the cipher alone, not
// through the code that wrote it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <array>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/artifact.hpp"
#include "vault/master.hpp"
#include "vault/stream.hpp"

namespace zarnu::vault {
namespace {

using support::read_text;
using support::TempDir;
using support::write_text;

using Raw = std::vector<unsigned char>;

Raw raw(std::string_view s) {
  return {s.begin(), s.end()};
}

// Derives 32 bytes with OpenSSL's own HKDF-SHA256, so the result can be compared with purpose_key
// without sharing its code. The && chain stops at the first failing call, and the context is freed
// either way.
Raw hkdf(const Key& root, std::string_view salt, std::string_view info) {
  Raw out(32);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(salt.data()),
                                        static_cast<int>(salt.size())) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_key(ctx, root.data(), 32) == 1 &&
            EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info.data()),
                                        static_cast<int>(info.size())) == 1;
  // EVP_PKEY_derive reads len as the room in the buffer and writes back the size produced, so it
  // must be set first.
  std::size_t len = out.size();
  ok = ok && EVP_PKEY_derive(ctx, out.data(), &len) == 1;
  EVP_PKEY_CTX_free(ctx);
  EXPECT_TRUE(ok);
  return out;
}

// AES-256-GCM opening of one message; nothing when its tag does not verify.
std::optional<std::string> gcm_open(const Raw& key, const Raw& nonce, const Raw& aad, const Raw& sealed) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The last 16 bytes are the tag. The input must hold at least that many, or this unsigned
  // subtraction wraps.
  const std::size_t n = sealed.size() - 16;
  // The extra byte keeps the buffer non-empty when the plaintext is empty, as in the closing
  // stream record.
  Raw out(n + 1);
  int len = 0;
  Raw tag(sealed.end() - 16, sealed.end());
  // The order matters to GCM: key and nonce first, then the associated data with a null output,
  // then the ciphertext. The tag must be set before the final call, which is the step that
  // verifies it.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(ctx, out.data(), &len, sealed.data(), static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + n, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

// Big-endian bytes of the value, filled from the last position backwards: be(65536, 4) gives 00 01
// 00 00.
Raw be(std::uint64_t value, int width) {
  Raw out(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = value & 0xFF;
  return out;
}

Raw cat(std::initializer_list<Raw> parts) {
  Raw out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Formats, PurposeKeysArtifactsAndStreamRecordsOpenWithTheCipherAlone) {
  const std::string label = "export-overwrite-backup";
  auto root = master();
  ASSERT_TRUE(root);
  // The salt is fixed for good: every sealed file on every computer depends on it.
  const Raw key = hkdf(*root, "zarnu-sealed-storage-v1-salt", label);
  auto derived = purpose_key(label);
  ASSERT_TRUE(derived);
  EXPECT_EQ(Raw(derived->bytes().begin(), derived->bytes().end()), key);

  auto artifact = seal(label, as_bytes("artifact text"));
  ASSERT_TRUE(artifact);
  const Raw a(artifact->begin(), artifact->end());
  // Bytes 9 to 20 are the nonce and the rest is ciphertext plus tag. The label is the associated
  // data as well as the HKDF info, so it is bound in twice.
  EXPECT_EQ(gcm_open(key, Raw(a.begin() + 9, a.begin() + 21), raw(label), Raw(a.begin() + 21, a.end())),
            "artifact text");

  TempDir dir;
  // Two bytes more than 65536 force a full record, a short one and the empty closing one.
  write_text(dir / "in", std::string(65536, 'a') + "bc");
  ASSERT_TRUE(seal_file(dir / "in", dir / "out", label));
  const Raw s = raw(read_text(dir / "out"));
  // The stream header is 12 bytes. Its last 4 are a prefix shared by the nonces of the records.
  const Raw prefix(s.begin() + 8, s.begin() + 12);
  struct Record {
    std::uint64_t number;
    std::uint8_t flag;
    std::size_t length;
    std::string plain;
  };
  std::size_t at = 12;
  for (const Record& r : {Record{0, 1, 65536, std::string(65536, 'a')}, Record{1, 1, 2, "bc"}, Record{2, 0, 0, ""}}) {
    ASSERT_EQ(s[at], r.flag) << r.number;
    const Raw length(s.begin() + static_cast<std::ptrdiff_t>(at) + 1, s.begin() + static_cast<std::ptrdiff_t>(at) + 5);
    EXPECT_EQ(length, be(r.length, 4)) << r.number;
    const auto body = s.begin() + static_cast<std::ptrdiff_t>(at) + 5;
    const Raw sealed(body, body + static_cast<std::ptrdiff_t>(r.length + 16));
    // Number, flag and length are authenticated along with the label, so a record does not open if
    // one of them is altered or if it is moved to another position.
    const Raw aad = cat({raw(label), be(r.number, 8), Raw{r.flag}, length});
    // The 4-byte prefix and 8-byte record number make up the 12-byte nonce, which differs from
    // record to record.
    EXPECT_EQ(gcm_open(key, cat({prefix, be(r.number, 8)}), aad, sealed), r.plain) << r.number;
    // Each record takes 5 header bytes, its text and a 16-byte tag, so the offset goes 12, 65569,
    // 65592, 65613.
    at += 5 + r.length + 16;
  }
  // Nothing may follow the closing record.
  EXPECT_EQ(at, s.size());
}

}  // namespace
}  // namespace zarnu::vault
