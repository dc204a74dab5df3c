// The one place that reaches past the engine's C API: the crypto provider has to be
// set on the instance's configuration, which the C API does not expose.
#include "engine/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "duckdb/common/encryption_state.hpp"
#include "duckdb/common/exception.hpp"
#include "duckdb/main/capi/capi_internal.hpp"

namespace zarnu::engine {
namespace {

using duckdb::EncryptionTypes;

// Key lengths are in bytes: 16, 24 and 32 select AES-128, AES-192 and AES-256. Null for another
// length or mode makes init refuse before it touches the context.
const EVP_CIPHER* cipher_for(EncryptionTypes::CipherType type, duckdb::idx_t key_len) {
  switch (type) {
    case EncryptionTypes::GCM:
      return key_len == 16   ? EVP_aes_128_gcm()
             : key_len == 24 ? EVP_aes_192_gcm()
             : key_len == 32 ? EVP_aes_256_gcm()
                             : nullptr;
    case EncryptionTypes::CTR:
      return key_len == 16   ? EVP_aes_128_ctr()
             : key_len == 24 ? EVP_aes_192_ctr()
             : key_len == 32 ? EVP_aes_256_ctr()
                             : nullptr;
    case EncryptionTypes::CBC:
      return key_len == 16   ? EVP_aes_128_cbc()
             : key_len == 24 ? EVP_aes_192_cbc()
             : key_len == 32 ? EVP_aes_256_cbc()
                             : nullptr;
    default:
      return nullptr;
  }
}

// One cipher run at a time on an OpenSSL context the object owns. A run is one Initialize call,
// then Process as often as needed, then Finalize; the direction is kept in encrypting_ and steers
// both later calls. Another Initialize resets the context, so an object can serve several runs.
class OpenSslState final : public duckdb::EncryptionState {
 public:
  OpenSslState(EncryptionTypes::CipherType type, duckdb::idx_t key_len)
      : EncryptionState(type, key_len), ctx_(EVP_CIPHER_CTX_new()) {
    if (!ctx_) throw duckdb::InternalException("Could not create a cipher context");
  }
  ~OpenSslState() override { EVP_CIPHER_CTX_free(ctx_); }

  void InitializeEncryption(duckdb::const_data_ptr_t iv, duckdb::idx_t iv_len, duckdb::const_data_ptr_t key,
                            duckdb::idx_t key_len, duckdb::const_data_ptr_t aad, duckdb::idx_t aad_len) override {
    init(true, iv, iv_len, key, key_len, aad, aad_len);
  }

  void InitializeDecryption(duckdb::const_data_ptr_t iv, duckdb::idx_t iv_len, duckdb::const_data_ptr_t key,
                            duckdb::idx_t key_len, duckdb::const_data_ptr_t aad, duckdb::idx_t aad_len) override {
    init(false, iv, iv_len, key, key_len, aad, aad_len);
  }

  // Returns the bytes written, which need not equal in_len: when encrypting, CBC holds back an
  // incomplete block, so 20 bytes in give 16 out and leave 4 for Finalize. Decrypted GCM output
  // counts as authentic only once Finalize has returned.
  size_t Process(duckdb::const_data_ptr_t in, duckdb::idx_t in_len, duckdb::data_ptr_t out, duckdb::idx_t) override {
    int written = 0;
    int ok = encrypting_ ? EVP_EncryptUpdate(ctx_, out, &written, in, static_cast<int>(in_len))
                         : EVP_DecryptUpdate(ctx_, out, &written, in, static_cast<int>(in_len));
    if (ok != 1) throw duckdb::InternalException("Encryption or decryption failed");
    return static_cast<size_t>(written);
  }

  // Returns the bytes still written to out. With OpenSSL's default padding, the 4 bytes left over
  // in CBC become a last block of 16, so out needs room for it; GCM and CTR write nothing more
  // here.
  size_t Finalize(duckdb::data_ptr_t out, duckdb::idx_t, duckdb::data_ptr_t tag, duckdb::idx_t tag_len) override {
    int written = 0;
    if (encrypting_) {
      if (EVP_EncryptFinal_ex(ctx_, out, &written) != 1)
        throw duckdb::InternalException("Encryption failed at finalize");
      // The tag is complete only after EVP_EncryptFinal_ex, so it is fetched after that call.
      if (cipher == EncryptionTypes::GCM &&
          EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_len), tag) != 1)
        throw duckdb::InternalException("Writing the authentication tag failed");
      return static_cast<size_t>(written);
    }
    // The expected tag must be in place before EVP_DecryptFinal_ex, which compares it and fails on
    // a mismatch.
    if (cipher == EncryptionTypes::GCM &&
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_len), tag) != 1)
      throw duckdb::InternalException("Reading the authentication tag failed");
    if (EVP_DecryptFinal_ex(ctx_, out, &written) != 1) {
      if (cipher == EncryptionTypes::GCM)
        throw duckdb::InvalidInputException("Computed AES tag differs from read AES tag, are you using the right key?");
      throw duckdb::InvalidInputException("Decryption failed, are you using the right key?");
    }
    return static_cast<size_t>(written);
  }

  void GenerateRandomData(duckdb::data_ptr_t data, duckdb::idx_t len) override {
    if (RAND_bytes(data, static_cast<int>(len)) != 1)
      throw duckdb::InternalException("The secure random source failed");
  }

 private:
  void init(bool encrypt, duckdb::const_data_ptr_t iv, duckdb::idx_t iv_len, duckdb::const_data_ptr_t key,
            duckdb::idx_t key_len_p, duckdb::const_data_ptr_t aad, duckdb::idx_t aad_len) {
    // key_len is the base class's field, key_len_p this call's argument. A state created with
    // length 0 accepts the length given here; otherwise the two must agree.
    if (key_len != 0 && key_len_p != key_len)
      throw duckdb::InternalException("Invalid encryption key length, expected %llu, got %llu", key_len, key_len_p);
    const EVP_CIPHER* evp = cipher_for(cipher, key_len_p);
    if (!evp) throw duckdb::InvalidInputException("Unsupported AES key length or cipher");
    encrypting_ = encrypt;
    EVP_CIPHER_CTX_reset(ctx_);
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    // The cipher is set alone first, because the GCM nonce length has to be set after the cipher
    // is chosen and before the key and nonce are loaded.
    if (init(ctx_, evp, nullptr, nullptr, nullptr) != 1) throw duckdb::InternalException("Could not set up the cipher");
    if (cipher == EncryptionTypes::GCM &&
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv_len), nullptr) != 1)
      throw duckdb::InternalException("Invalid nonce length");
    // The other modes have a fixed IV length, and OpenSSL reads that many bytes from iv without
    // knowing iv_len.
    if (cipher != EncryptionTypes::GCM && iv_len != static_cast<duckdb::idx_t>(EVP_CIPHER_iv_length(evp)))
      throw duckdb::InternalException("Invalid IV length");
    if (init(ctx_, nullptr, nullptr, key, iv) != 1) throw duckdb::InternalException("Could not set the key");
    if (aad_len > 0) {
      if (cipher != EncryptionTypes::GCM) throw duckdb::InternalException("Associated data needs GCM");
      int ignored = 0;
      // A null output pointer makes OpenSSL take the input as associated data, which enters the
      // tag but yields no output. It has to come before the first Process call.
      int ok = encrypt ? EVP_EncryptUpdate(ctx_, nullptr, &ignored, aad, static_cast<int>(aad_len))
                       : EVP_DecryptUpdate(ctx_, nullptr, &ignored, aad, static_cast<int>(aad_len));
      if (ok != 1) throw duckdb::InternalException("Could not add the associated data");
    }
  }

  EVP_CIPHER_CTX* ctx_;
  bool encrypting_ = true;
};

class OpenSslUtil final : public duckdb::EncryptionUtil {
 public:
  duckdb::shared_ptr<duckdb::EncryptionState> CreateEncryptionState(EncryptionTypes::CipherType type,
                                                                    duckdb::idx_t key_len) const override {
    return duckdb::make_shared_ptr<OpenSslState>(type, key_len);
  }
  bool SupportsEncryption() override { return true; }
};

}  // namespace

// The C handle is reinterpreted as the engine's internal wrapper, so this depends on the internal
// headers matching the linked engine.
void install_crypto(duckdb_database db) {
  auto* wrapper = reinterpret_cast<duckdb::DatabaseWrapper*>(db);
  auto& config = duckdb::DBConfig::GetConfig(*wrapper->database->instance);
  config.encryption_util = duckdb::make_shared_ptr<OpenSslUtil>();
}

}  // namespace zarnu::engine
