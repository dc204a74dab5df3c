/*
 * Returns a secret as hexadecimal text, from the key file if it holds a usable key, else derived
 * for the label. A key file that cannot be read is an error; one that reads but does not decode
 * leads to a warning and the derived key.
 */
#include "vault/stored_secret.hpp"

#include <iostream>

#include "files/hex.hpp"
#include "files/read_secret.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "vault/master.hpp"

namespace zarnu::vault {

std::expected<std::string, std::string> stored_secret(std::string_view label,
                                                      const std::optional<std::filesystem::path>& key_file) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and goes to
  // read_secret.
  if (key_file && std::filesystem::symlink_status(*key_file, ec).type() != std::filesystem::file_type::not_found &&
      !ec) {
    auto text = files::read_secret(*key_file);
    ZARNU_PROPAGATE(text);
    std::string trimmed(text::trim_space(*text));
    wipe(std::span(reinterpret_cast<std::uint8_t*>(text->data()), text->size()));
    if (decode_key(trimmed)) return trimmed;
    wipe(std::span(reinterpret_cast<std::uint8_t*>(trimmed.data()), trimmed.size()));
    // The supplied key is unusable: say so rather than switch keys without a word.
    std::cerr << "Zarnu: the key file " << key_file->string()
              << " does not hold 64 hexadecimal digits; the key derived on this computer is used instead.\n";
  }
  auto derived = purpose_key(label);
  ZARNU_PROPAGATE(derived);
  return to_hex(derived->bytes());
}

}  // namespace zarnu::vault
