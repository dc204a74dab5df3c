#include <gtest/gtest.h>

#include <sys/socket.h>

#include "cli_fixture.hpp"
#include "commands/update.hpp"
#include "support.hpp"

namespace zarnu::testing {
namespace {

using nlohmann::json;

const std::string idle = R"({"ok":{"running":false,"installing":false,"done":0,"total":0}})";

std::string err_line(const std::string& text) {
  return json{{"err", text}}.dump();
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

class UpdateScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs a copy, so that nothing a test does can replace the built runner.
    fs::create_directories(bin());
    fs::copy_file(ZARNU_CLI, bin() / "zarnu-cli");
    cli.program = (bin() / "zarnu-cli").string();
    cli.options = server.cli_options(key.pubkey_b64());
  }
  fs::path bin() const { return dir.path() / "bin"; }
  std::string host() const { return server.main_host(); }
  std::string package_url(const std::string& name = "zarnu-2.1.0") const {
    return "https://" + server.download_host() + "/" + name;
  }
  json manifest(const std::string& version, const std::string& url, const std::string& signature) const {
    return json{{"version", version},
                {"notes", "Faster sorting"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms", {{updates::platform_key(), {{"url", url}, {"signature", signature}}}}}};
  }
  void publish(const json& m) { server.answer(server.manifest_path(), Answer{200, m.dump()}); }
  void serve_package(const std::string& content, Answer a = {}) {
    a.body = content;
    server.answer(server.download_host() + "/zarnu-2.1.0", a);
  }
  std::vector<std::string> run(const std::vector<std::string>& script) {
    auto r = cli.run(script);
    EXPECT_EQ(r.status, 0) << r.errors;
    return r.lines;
  }

  TempDir dir;
  TlsServer server{dir.path()};
  SigningKey key;
  CliRunner cli;
  const std::string content = "#!/bin/sh\necho new\n";
};

TEST_F(UpdateScripts, CheckUpdateAnswersByWhatTheManifestEndpointSays) {
  auto signature = key.signature_b64(content, "version:2.1.0");
  const std::string newer = R"({"ok":{"available":true,"version":"2.1.0","notes":"Faster sorting"}})";
  const std::string none = R"({"ok":{"available":false,"version":"","notes":""}})";
  const std::string unreachable = err_line(
      "Zarnu could not reach the update page. Check your connection, or download the new version from " + host() + ".");
  struct Case {
    const char* name;
    Answer answer;
    std::string line;
  };
  json flat = {{"name", "3.0.0-beta.1"}, {"url", package_url()}, {"signature", signature}};
  const Case cases[] = {
      {"newer", Answer{200, manifest("2.1.0", package_url(), signature).dump()}, newer},
      {"newer, flat, named, without notes", Answer{200, flat.dump()},
       R"({"ok":{"available":true,"version":"3.0.0-beta.1","notes":""}})"},
      {"no content", Answer{204, ""}, none},
      {"older", Answer{200, manifest("1.9.0", package_url(), signature).dump()}, none},
      {"the running version", Answer{200, manifest("2.0.1", package_url(), signature).dump()}, none},
      {"not a release description", Answer{200, "<html>maintenance</html>"},
       err_line("The update information at " + host() +
                " could not be read, so nothing was installed. Try again later, or download the new version from " +
                host() + ".")},
      {"missing", Answer{404, "no"},
       err_line("No update information has been published yet, so there is nothing to install. This copy keeps "
                "working as it is.")},
      {"redirected off the main host",
       redirect(302, "https://" + server.download_host() + "/updates/" + updates::platform_key() + ".json"),
       unreachable},
      {"redirected on the main host", redirect(301, "https://" + host() + "/updates/moved.json"), newer},
  };
  server.answer(host() + "/updates/moved.json", Answer{200, manifest("2.1.0", package_url(), signature).dump()});
  for (const auto& c : cases) {
    server.answer(server.manifest_path(), c.answer);
    EXPECT_EQ(run({cmd("check_update")}), std::vector<std::string>{c.line}) << c.name;
  }
  EXPECT_EQ(server.requests().back(), host() + "/updates/moved.json");

  // No server at all.
  cli.options = {"--update-trust", server.trust_file(),   "--update-key",
                 key.pubkey_b64(), "--update-connect-to", host() + ":443:127.0.0.1:" + std::to_string(closed_port())};
  EXPECT_EQ(run({cmd("check_update")}), std::vector<std::string>{unreachable});
}

TEST_F(UpdateScripts, InstallUpdateEndingsResetTheRecordAndLeaveTheProgramAlone) {
  const std::string original = read_file(bin() / "zarnu-cli");
  const std::string good = key.signature_b64(content, "version:2.1.0");
  const std::string transfer = err_line(
      "The download did not finish, so nothing was installed. Check your connection and try again, or download the "
      "new version from " +
      host() + ".");
  const std::string bad_signature = err_line(
      "The download did not match its signature, so nothing was installed. Please try again, or download the new "
      "version from " +
      host() + ".");
  const std::string not_approved = err_line("The update download address is not approved.");
  struct Case {
    const char* name;
    json manifest;
    Answer package;
    std::string line;
  };
  Answer cut;
  cut.cut = 5;
  const Case cases[] = {
      {"up to date", manifest("2.0.1", package_url(), good), {}, err_line("Zarnu is already up to date")},
      {"plain http", manifest("2.1.0", "http://" + server.download_host() + "/zarnu-2.1.0", good), {}, not_approved},
      {"another port",
       manifest("2.1.0", "https://" + server.download_host() + ":8443/zarnu-2.1.0", good),
       {},
       not_approved},
      {"user information",
       manifest("2.1.0", "https://u:p@" + server.download_host() + "/zarnu-2.1.0", good),
       {},
       not_approved},
      {"another host", manifest("2.1.0", "https://127.0.0.1/zarnu-2.1.0", good), {}, not_approved},
      {"broken transfer", manifest("2.1.0", package_url(), good), cut, transfer},
      {"server error", manifest("2.1.0", package_url(), good), Answer{500}, transfer},
      {"bad signature",
       manifest("2.1.0", package_url(), key.signature_b64("#!/bin/sh\necho old\n", "version:2.1.0")),
       {},
       bad_signature},
      {"signature for an older release",
       manifest("2.1.0", package_url(), key.signature_b64(content, "version:2.0.0")),
       {},
       bad_signature},
      {"signature not base64", manifest("2.1.0", package_url(), "%%%"), {}, bad_signature},
  };
  for (const auto& c : cases) {
    publish(c.manifest);
    serve_package(content, c.package);
    auto before = server.requests().size();
    EXPECT_EQ(run({cmd("install_update"), cmd("install_progress")}), (std::vector<std::string>{c.line, idle}))
        << c.name;
    auto requests = server.requests();
    bool fetched = std::count(requests.begin() + static_cast<long>(before), requests.end(),
                              server.download_host() + "/zarnu-2.1.0") > 0;
    if (c.line == not_approved || c.name == std::string("up to date")) {
      EXPECT_FALSE(fetched) << c.name;
    }
    // Nothing was written beside the program, and the download's working file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(bin()), fs::directory_iterator()), 1) << c.name;
    EXPECT_EQ(read_file(bin() / "zarnu-cli"), original) << c.name;
    for (const auto& e : fs::recursive_directory_iterator(cli.work()))
      EXPECT_EQ(e.path().filename().string().find("update-"), std::string::npos) << e.path();
  }
}

TEST_F(UpdateScripts, APackageRedirectedToTheMainHostIsFollowed) {
  publish(manifest("2.1.0", package_url(), key.signature_b64("other", "version:2.1.0")));
  server.answer(server.download_host() + "/zarnu-2.1.0", redirect(307, "https://" + host() + "/files/zarnu-2.1.0"));
  server.answer(host() + "/files/zarnu-2.1.0", Answer{200, content});
  auto lines = run({cmd("install_update")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("did not match its signature"), std::string::npos) << lines[0];
  EXPECT_EQ(server.requests().back(), host() + "/files/zarnu-2.1.0");
}

TEST_F(UpdateScripts, ADevelopmentBuildNeverUpdates) {
  cli.options.clear();
  auto dev = err_line(commands::development_sentence);
  EXPECT_EQ(run({cmd("check_update"), cmd("install_update"), cmd("install_progress"), cmd("store_managed")}),
            (std::vector<std::string>{dev, dev, idle, R"({"ok":false})"}));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zarnu::testing
