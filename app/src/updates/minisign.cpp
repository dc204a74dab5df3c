/*
 * Decides whether a package carries a valid minisign signature for a given version. verify_package
 * first decodes the key and signature texts and checks their shape, then compares key ids, then
 * verifies the package bytes, and last the trusted comment. The version is looked for in that
 * comment only after its own signature has held. The file is read by offset or mapped, so the
 * descriptor's position neither matters nor moves.
 */
#include "updates/minisign.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::updates {

namespace {

// Key and signature both begin with two algorithm letters and this id, so a key decodes to 2 + 8 +
// 32 = 42 bytes and a signature to 2 + 8 + 64 = 74.
constexpr std::size_t key_id_size = 8;

// The file's lines without their line breaks ("\n" or "\r\n"); a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // Without a further line break the rest was the last line. A text that ends in a break leaves
    // through the loop condition instead, so "a\n" gives one line and "a\n\n" gives "a" and an
    // empty one.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Ed25519 hashes internally, so no digest is named and the whole message must be given in one
// call. A key that cannot be loaded counts as a failed check, and the result is compared with 1
// because OpenSSL can also report errors as negative numbers.
bool ed25519_verify(const std::string& public_key, std::string_view sig, const unsigned char* msg, std::size_t size) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(), msg, size) == 1;
}

// Hashes the file in blocks of 64 KiB, so memory use does not grow with the package.
std::expected<std::string, std::string> blake2b_of(int fd) {
  std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::unexpected("no BLAKE2b-512");
  std::vector<char> buf(1 << 16);
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0) return std::unexpected("cannot read the package");
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  std::string out(64, '\0');
  unsigned size = 0;
  EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size);
  return out;
}

// The legacy algorithm signs the whole file: it is mapped, not read into memory.
bool verify_whole(const std::string& public_key, std::string_view sig, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file is verified as an empty message without a
  // mapping.
  if (size == 0) return ed25519_verify(public_key, sig, reinterpret_cast<const unsigned char*>(""), 0);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return false;
  bool ok = ed25519_verify(public_key, sig, static_cast<const unsigned char*>(map), size);
  munmap(map, size);
  return ok;
}

// Takes the comment apart at spaces and tabs. At least one version token is needed and all of them
// must agree: for 1.2.0, "file:a version:1.2.0" passes, while "version:1.2.0 version:1.1.0" and a
// comment without the token fail. The comparison is by text, not by version precedence.
bool names_version(std::string_view comment, std::string_view version) {
  bool found = false;
  while (!comment.empty()) {
    auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    auto token = comment.substr(0, comment.find_first_of(" \t"));
    comment.remove_prefix(token.size());
    if (token.starts_with("version:")) {
      if (token.substr(8) != version) return false;
      found = true;
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // An empty text passes this test and decodes to an empty string; callers check the decoded size
  // or lines.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding is taken only as the third or fourth character of the last group. In "TQ==", T is
      // 19 and Q is 16, so v becomes (19 * 64 + 16) * 4096 = 5046272; its top byte is 77, "M", and
      // the two pads suppress the other two bytes.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      auto at = alphabet.find(c);
      // A pad already seen makes any further letter an error, so "TQ=A" is refused.
      if (at == std::string_view::npos || pad > 0) return std::nullopt;
      v = (v << 6) | static_cast<unsigned>(at);
    }
    out.push_back(static_cast<char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

std::expected<void, std::string> verify_package(std::string_view pubkey_b64, std::string_view signature_b64, int fd,
                                                std::string_view version) {
  auto key_file = base64_decode(pubkey_b64);
  if (!key_file || !text::valid_utf8(*key_file)) return std::unexpected("the public key is not base64 text");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() != 2 || !key_lines[0].starts_with("untrusted comment:"))
    return std::unexpected("the public key is not a minisign key");
  auto key = base64_decode(key_lines[1]);
  if (!key || key->size() != 2 + key_id_size + 32 || !key->starts_with("Ed"))
    return std::unexpected("the public key is not a minisign key");

  auto sig_file = base64_decode(signature_b64);
  if (!sig_file || !text::valid_utf8(*sig_file)) return std::unexpected("the signature is not base64 text");
  auto sig_lines = lines_of(*sig_file);
  constexpr std::string_view trusted = "trusted comment: ";
  if (sig_lines.size() != 4 || !sig_lines[0].starts_with("untrusted comment:") || !sig_lines[2].starts_with(trusted))
    return std::unexpected("the signature is not a minisign signature");
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  if (!sig || sig->size() != 2 + key_id_size + 64 || !global || global->size() != 64)
    return std::unexpected("the signature is not a minisign signature");
  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return std::unexpected("unknown signature algorithm");
  // Comparing bytes 2 to 9 first lets a signature from another key be reported as such, not as a
  // damaged package.
  if (sig->compare(2, key_id_size, *key, 2, key_id_size) != 0)
    return std::unexpected("the signature was made with another key");

  std::string public_key = key->substr(2 + key_id_size);
  std::string_view signature = std::string_view(*sig).substr(2 + key_id_size);
  bool ok = false;
  // "ED" signs the 64-byte digest of the file and "Ed" the file itself, so the letters choose
  // which message is verified.
  if (algorithm == "ED") {
    auto digest = blake2b_of(fd);
    ZARNU_PROPAGATE(digest);
    ok = ed25519_verify(public_key, signature, reinterpret_cast<const unsigned char*>(digest->data()), digest->size());
  } else {
    ok = verify_whole(public_key, signature, fd);
  }
  if (!ok) return std::unexpected("the signature does not match the package");

  std::string_view comment = sig_lines[2].substr(trusted.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix.
  // This ties the comment to this one package signature: a comment taken from another signature
  // file fails here.
  std::string signed_text(signature);
  signed_text += comment;
  if (!ed25519_verify(public_key, *global, reinterpret_cast<const unsigned char*>(signed_text.data()),
                      signed_text.size()))
    return std::unexpected("the trusted comment does not match its signature");
  if (!names_version(comment, version)) return std::unexpected("the trusted comment does not name this version");
  return {};
}

}  // namespace zarnu::updates
