/*
 * Hashes a file by feeding what read() returns, block by block, into an OpenSSL context held by a
 * unique_ptr, so early returns free it too. A failed open or read gives the system's error text,
 * while byte strings go straight to the shared sha256_hex.
 */
#include "compliance/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "files/digest.hpp"
#include "files/fd.hpp"
#include "files/hex.hpp"
#include "files/os_error.hpp"

namespace zarnu::compliance {
namespace {

struct FreeContext {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::expected<std::string, std::string> file_sha256(const std::filesystem::path& path) {
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(files::os_error());
  std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(std::string("SHA-256 is not available"));
  std::vector<unsigned char> block(DIGEST_BLOCK);
  for (;;) {
    // A short read is not the end: just the bytes received are hashed, and only 0 stops the loop,
    // so an empty file gives the digest of no bytes.
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::os_error());
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  return to_hex(std::span<const std::uint8_t>(digest, size));
}

std::string bytes_sha256(std::string_view bytes) {
  return sha256_hex(bytes);
}

}  // namespace zarnu::compliance
