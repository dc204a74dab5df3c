#include <gtest/gtest.h>

#include "updates/address.hpp"

namespace zarnu::updates {
namespace {

const Hosts hosts{"updates.zarnu.app", "downloads.zarnu.app"};

TEST(Allowed, OnlyHttpsOn443ToTheTwoHostsByName) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.zarnu.app/updates/linux-x86_64.json", true},
      {"https://downloads.zarnu.app/zarnu-2.1.0", true},
      {"https://downloads.zarnu.app:443/zarnu", true},
      {"http://downloads.zarnu.app/zarnu", false},
      {"HTTPS://downloads.zarnu.app/zarnu", true},  // the parser lower-cases the scheme
      {"ftp://downloads.zarnu.app/zarnu", false},
      {"https://downloads.zarnu.app:8443/zarnu", false},
      {"https://downloads.zarnu.app:80/zarnu", false},
      {"https://user@downloads.zarnu.app/zarnu", false},
      {"https://user:secret@downloads.zarnu.app/zarnu", false},
      {"https://:secret@downloads.zarnu.app/zarnu", false},
      {"https://downloads.zarnu.app:443@evil.example/zarnu", false},
      {"https://evil.example/zarnu", false},
      {"https://downloads.zarnu.app.evil.example/zarnu", false},
      {"https://zarnu.app/zarnu", false},
      {"https://127.0.0.1/zarnu", false},
      {"https://[::1]/zarnu", false},
      {"https://2130706433/zarnu", false},
      {"downloads.zarnu.app/zarnu", false},
      {"/zarnu", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.url, hosts), c.allowed) << c.url;
  // A host set to an address never matches it.
  EXPECT_FALSE(allowed("https://127.0.0.1/x", Hosts{"127.0.0.1", "downloads.zarnu.app"}));
}

TEST(AllowedRedirect, ManifestsStayOnTheMainHostAndAtMostFourAreFollowed) {
  const std::string manifest = "https://updates.zarnu.app/updates/linux-x86_64.json";
  const std::string package = "https://downloads.zarnu.app/zarnu-2.1.0";
  struct Case {
    std::vector<std::string> visited;
    std::string target;
    bool allowed;
  };
  const Case cases[] = {
      {{manifest}, "https://updates.zarnu.app/updates/moved.json", true},
      {{manifest}, "https://downloads.zarnu.app/updates/linux-x86_64.json", false},
      {{manifest}, "http://updates.zarnu.app/updates/moved.json", false},
      {{package}, "https://updates.zarnu.app/zarnu-2.1.0", true},
      {{package}, "https://downloads.zarnu.app/mirror/zarnu-2.1.0", true},
      {{package}, "https://evil.example/zarnu-2.1.0", false},
      {{package}, "https://downloads.zarnu.app:444/zarnu", false},
      // The main host outside "/updates/" is a package request: either host will do.
      {{"https://updates.zarnu.app/files/zarnu"}, "https://downloads.zarnu.app/zarnu", true},
      {{package, package + "1", package + "2", package + "3"}, package + "4", true},
      {{package, package + "1", package + "2", package + "3", package + "4"}, package + "5", false},
      {{manifest, manifest, manifest, manifest, manifest}, manifest, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(allowed_redirect(c.visited, c.target, hosts), c.allowed)
        << c.visited.front() << " (" << c.visited.size() << " visited) -> " << c.target;
}

}  // namespace
}  // namespace zarnu::updates
