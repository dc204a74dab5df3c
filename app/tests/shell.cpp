/*
 * Checks what the desktop shell relies on before and while it shows its page: the policy and
 * window settings, which addresses count as its own, the interface files built into the program,
 * and the test for a first launch. The functions are called directly, and no window is opened. The
 * tests share no state, so they can run alone or in any order. Most compare fixed values, but one
 * walks from index.html through the scripts it names, and the last one works in a temporary folder
 * that it removes again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "main/assets.hpp"
#include "main/config.hpp"
#include "main/shell.hpp"
#include "main/prepare.hpp"
#include "main/startup.hpp"

namespace zarnu::main {
namespace {

namespace fs = std::filesystem;

// The policy is compared as one string, so the order and spacing of the directives count too. The
// argument selects the development form, which allows inline scripts and the local server over
// http and ws. That form names no font or frame rule, so those two fall back to default-src.
TEST(Config, PolicyDirectivesInOrder) {
  EXPECT_EQ(content_security_policy(false),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "font-src 'self' data:; connect-src ipc: zarnu://app; object-src 'none'; frame-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  EXPECT_EQ(content_security_policy(true),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src ipc: zarnu://app http://localhost:5173 ws://localhost:5173; "
            "object-src 'none'; base-uri 'none'");
}

TEST(Config, OneMainWindow) {
  Config c = build_config();
  EXPECT_EQ(c.product_name, "Zarnu");
  EXPECT_EQ(c.version, "2.0.1");
  EXPECT_EQ(c.package_name, "zarnu-app");
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].page, "index.html");
  EXPECT_EQ(c.windows[0].title, "Zarnu");
  EXPECT_EQ(c.windows[0].width, 1280.0);
  EXPECT_EQ(c.windows[0].height, 800.0);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // Just the scheme and the tail are fixed here. The double braces must still be in the configured
  // text, as placeholders to be filled in later.
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/updates/{{target}}-{{arch}}.json"));
  // Compared through the configuration's own flag, so the test holds in development and release
  // builds alike.
  EXPECT_EQ(c.content_security_policy, content_security_policy(c.development));
}

TEST(Shell, OnlyTheAssetOriginIsAdmitted) {
  struct Case {
    const char* uri;
    bool ok;
  };
  for (const Case& c : {Case{"zarnu://app/index.html", true},
                        Case{"zarnu://app/", true},
                        Case{"zarnu://app:8080/a/b?x=1#y", true},
                        Case{"ZARNU://APP/index.html", true},
                        Case{"zarnu://apps/index.html", false},
                        Case{"zarnu://other/index.html", false},
                        Case{"https://app/index.html", false},
                        Case{"https://example.com/", false},
                        Case{"file:///etc/passwd", false},
                        Case{"about:blank", false},
                        Case{"zarnu://user@evil/app", false},
                        Case{"not a uri", false},
                        Case{"", false},
                        Case{"data:text/html,<p>x</p>", false},
                        Case{"javascript:alert(1)", false},
                        Case{"blob:zarnu://app/0b6c", false},
                        Case{"zarnu:app/index.html", false},
                        Case{"zarnu:///index.html", false},
                        Case{"zarnu://app./index.html", false},
                        Case{"zarnu://app%2Eevil/index.html", false}}) {
    EXPECT_EQ(on_asset_origin(c.uri), c.ok) << c.uri;
  }
  // A null address is refused like any other foreign one, so callers may pass it on unchecked.
  EXPECT_FALSE(on_asset_origin(nullptr));
  // A development build also admits its development server, and nothing else on the web.
  for (const Case& c : {Case{"http://localhost:5173/index.html", true}, Case{"http://LOCALHOST:5173/", true},
                        Case{"zarnu://app/index.html", true}, Case{"https://localhost:5173/", false},
                        Case{"http://localhost.evil.com:5173/", false}, Case{"http://127.0.0.2:5173/", false},
                        Case{"https://example.com/", false}}) {
    EXPECT_EQ(on_asset_origin(c.uri, true), c.ok) << c.uri;
  }
  // The development server needs the second argument: left out, it counts as false and the same
  // address is refused.
  EXPECT_FALSE(on_asset_origin("http://localhost:5173/"));
}

TEST(Shell, ContentTypes) {
  EXPECT_EQ(content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type("assets/index-1.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type("assets/index-1.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type("a.svg"), "image/svg+xml");
  EXPECT_EQ(content_type("a.woff2"), "font/woff2");
  // A name without an extension gets the general binary type. ".js" counts as such a name, because
  // its dot is the first character.
  EXPECT_EQ(content_type("README"), "application/octet-stream");
  EXPECT_EQ(content_type(".js"), "application/octet-stream");
}

TEST(Shell, CarriesTheBuiltInterface) {
  const Asset* index = find_asset("index.html");
  ASSERT_NE(index, nullptr);
  // The view takes its length from the asset, since the data is not assumed to end in a null byte.
  std::string_view html(reinterpret_cast<const char*>(index->data), index->size);
  EXPECT_NE(html.find("<title>Zarnu</title>"), std::string_view::npos);
  EXPECT_EQ(find_asset("missing.html"), nullptr);
  // Names are stored without a leading slash, so a path taken from an address has to lose its
  // slash before the lookup.
  EXPECT_EQ(find_asset("/index.html"), nullptr);
}

// The interface loads its later parts as scripts of their own: every file the page or a script names is carried
// and served as a script or a style sheet.
TEST(Shell, CarriesEveryScriptThePageLoads) {
  // The queue holds names still to be read and seen holds every name ever queued. Scripts may name
  // each other, and without seen the walk would go round for ever.
  std::vector<std::string> queue{"index.html"};
  std::set<std::string> seen{"index.html"};
  // Finds each place where lead occurs and takes the text up to the next quote as a file name. An
  // unclosed quote ends the search.
  auto follow = [&](std::string_view text, std::string_view lead, std::string_view folder) {
    for (std::size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
      std::size_t start = at + lead.size();
      std::size_t end = text.find('"', start);
      if (end == std::string_view::npos) break;
      // Names are relative to the file they stand in: "./b.js" inside assets/a.js becomes
      // assets/b.js, while the page itself lies at the root and passes an empty folder.
      std::string name = std::string(folder) + std::string(text.substr(start, end - start));
      if (seen.insert(name).second) queue.push_back(name);
    }
  };
  int scripts = 0;
  while (!queue.empty()) {
    std::string name = queue.back();
    queue.pop_back();
    const Asset* asset = find_asset(name);
    // Any quoted text in a script that starts with "./" is taken for a file, so such a string
    // fails here unless it names a carried asset.
    ASSERT_NE(asset, nullptr) << name;
    std::string_view text(reinterpret_cast<const char*>(asset->data), asset->size);
    if (name == "index.html") {
      follow(text, "src=\"./", "");
      follow(text, "href=\"./", "");
      continue;
    }
    std::string_view type = content_type(name);
    EXPECT_TRUE(type == "text/javascript; charset=utf-8" || type == "text/css; charset=utf-8") << name;
    // Style sheets are checked for their type but not read for further names.
    if (!name.ends_with(".js")) continue;
    ++scripts;
    // Chunks name each other from their own folder: from"./x.js" and import("./x.js").
    follow(text, "\"./", name.substr(0, name.rfind('/') + 1));
  }
  // A count of one would mean that no later part was found, for example because the search text no
  // longer matches how scripts name each other.
  EXPECT_GT(scripts, 1);
}

TEST(Startup, FirstLaunchWhenTheDataFolderIsMissingOrEmpty) {
  // The process id keeps test runs at the same time apart, and the folder is cleared first in case
  // an earlier run stopped before its own clean-up.
  fs::path root = fs::temp_directory_path() / ("zarnu-first-" + std::to_string(::getpid()));
  fs::remove_all(root);
  EXPECT_TRUE(is_first_launch(root / "missing"));
  fs::create_directories(root / "empty");
  EXPECT_TRUE(is_first_launch(root / "empty"));
  fs::create_directories(root / "used");
  // The temporary stream closes at the end of the statement, so the file exists when the folder is
  // checked. One entry is enough to make the folder count as used.
  std::ofstream(root / "used" / "data.key") << "k";
  EXPECT_FALSE(is_first_launch(root / "used"));
  std::ofstream(root / "plain-file") << "x";
  EXPECT_TRUE(is_first_launch(root / "plain-file"));  // cannot be listed
  fs::remove_all(root);
}

}  // namespace
}  // namespace zarnu::main
