#pragma once

// The release description the main host publishes: "version" (or "name"), optional "notes" and
// "pub_date", and either "platforms" (members named after a platform, each with "url" and
// "signature") or "url" and "signature" directly.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updates/version.hpp"

namespace zarnu::updates {

// This machine's platform key, "linux-" and the processor's name ("linux-x86_64").
std::string platform_key();

struct Release {
  std::string version;
  Version parsed;
  std::string notes;
  // This platform's package; absent when the manifest has none for it.
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// The manifest's release; a short reason when it does not read as one.
std::expected<Release, std::string> read_manifest(std::string_view body, std::string_view platform);

}  // namespace zarnu::updates
