#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "commands/update.hpp"
#include "support.hpp"
#include "updates/client.hpp"
#include "updates/commands.hpp"

namespace zarnu::testing {
namespace {

using commands::UpdateProgress;

struct NeverRestart final : updates::Restart {
  std::string restart(const std::filesystem::path&) override {
    ADD_FAILURE() << "nothing may be installed";
    return "refused";
  }
};

commands::Build build_for(const TlsServer& server, const std::optional<std::string>& key) {
  commands::Build b;
  b.version = "2.0.1";
  b.updates.main_host = server.main_host();
  b.updates.download_host = server.download_host();
  b.updates.pubkey = key;
  b.updates.development_pubkey = main::build_config().updater.development_pubkey;
  b.updates.trust_file = server.trust_file();
  b.updates.connect_to = server.connect_to();
  return b;
}

class SlowDownload : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { setenv("ZARNU_WORK_DIR", (dir.path() / "work").c_str(), 1); }
  TempDir dir;
  TlsServer server{dir.path()};
  SigningKey key;
};

TEST_P(SlowDownload, ProgressGrowsAndASecondInstallIsRefused) {
  const bool with_length = GetParam();
  const std::string body(48 * 1024, 'x');
  auto url = "https://" + server.download_host() + "/zarnu-2.1.0";
  nlohmann::json m = {{"version", "2.1.0"}, {"url", url}, {"signature", key.signature_b64("other", "version:2.1.0")}};
  server.answer(server.manifest_path(), Answer{200, m.dump()});
  Answer slow{200, body};
  slow.announce_length = with_length;
  slow.block = 4096;
  slow.pause = std::chrono::milliseconds(40);
  server.answer(server.download_host() + "/zarnu-2.1.0", slow);

  auto build = build_for(server, key.pubkey_b64());
  NeverRestart restart;
  std::expected<void, std::string> first;
  std::atomic<bool> finished{false};
  std::thread install([&] {
    first = commands::install_update(build, restart);
    finished = true;
  });

  // Polled until the install returns, however long a loaded machine takes to start the download.
  std::vector<UpdateProgress> seen;
  bool refused = false;
  while (!finished) {
    auto p = commands::install_progress();
    if (p.running && p.done > 0) {
      seen.push_back(p);
      if (!refused) {
        auto second = commands::install_update(build, restart);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), commands::already_installing);
        refused = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  install.join();
  ASSERT_TRUE(refused);
  ASSERT_GE(seen.size(), 3u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].done, seen[i - 1].done);
  EXPECT_LT(seen.front().done, body.size());
  for (const auto& p : seen) {
    EXPECT_EQ(p.total, with_length ? body.size() : 0u);
    EXPECT_LE(p.done, body.size());
    if (p.installing) {
      EXPECT_EQ(p.done, body.size());
    }
  }
  // The first install was left to run to its own end: the bad signature.
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().find("did not match its signature"), std::string::npos) << first.error();
  EXPECT_EQ(commands::install_progress(), UpdateProgress{});
}

INSTANTIATE_TEST_SUITE_P(Length, SlowDownload, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Announced" : "Unknown"; });

TEST(Client, StoreAndDevelopmentCopies) {
  TempDir dir;
  TlsServer server{dir.path()};
  auto dev = main::build_config().updater.development_pubkey;
  ASSERT_EQ(dev.size(), 152u);
  NeverRestart restart;
  struct Case {
    std::optional<std::string> key;
    std::string sentence;
  };
  const Case cases[] = {{std::nullopt, commands::store_sentence}, {dev, commands::development_sentence}};
  for (const auto& c : cases) {
    auto build = build_for(server, c.key);
    EXPECT_EQ(commands::check_update(build).error(), c.sentence);
    EXPECT_EQ(commands::install_update(build, restart).error(), c.sentence);
    EXPECT_EQ(commands::install_progress(), UpdateProgress{});
  }
  // Only the built-in key is trimmed: the development key with a line break added is some other key.
  auto build = build_for(server, dev + "\n");
  EXPECT_TRUE(updates::client(build));
  auto padded = build_for(server, dev);
  padded.updates.development_pubkey = "  " + dev + "\n";
  EXPECT_EQ(updates::client(padded).error(), commands::development_sentence);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zarnu::testing
