#include "files/random_name.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace zarnu::files {

std::string random_alnum(std::size_t count) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < count) {
    unsigned char bytes[32];
    ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      // Names only need to be unlikely to clash; fall back to the library's generator.
      std::random_device device;
      for (auto& b : bytes) b = static_cast<unsigned char>(device());
      got = sizeof bytes;
    }
    for (ssize_t i = 0; i < got && out.size() < count; ++i) {
      // 248 = 4 * 62: reject the tail so every character is equally likely.
      if (bytes[i] < 248) out.push_back(alphabet[bytes[i] % 62]);
    }
  }
  return out;
}

}  // namespace zarnu::files
