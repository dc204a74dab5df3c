// The run's environment as start-up builds it: the user's encryption setting and the organisation's policy
// decide whether working copies are encrypted. Settings and policy are read once per process and the data
// folder is set once, so each case runs in a fresh one.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "main/prepare.hpp"
#include "policy/policy.hpp"
#include "settings/settings.hpp"
#include "support/child.hpp"
#include "support/env.hpp"
#include "vault/data_dir.hpp"
#include "vault/formats.hpp"
#include "vault/store.hpp"

namespace zarnu::main {
namespace {

constexpr std::string_view MARKER = "Quixotic-Lemur-";

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes a table holding the marker into a fresh working copy; what went wrong, or empty.
std::string write_marked(const Env& env, const std::string& name) {
  const auto path = *env.session() / name;
  auto con = engine::open_db(env, path);
  if (!con) return con.error();
  if (!con->exec("CREATE TABLE t AS SELECT '" + std::string(MARKER) + "' || i AS v FROM range(100) t(i); CHECKPOINT;"))
    return "the table could not be written";
  if (contents(path).find(MARKER) != std::string::npos) return "the working copy holds row text in the clear";
  return "";
}

// Runs body in a fresh process (the threadsafe style starts the test binary again, so nothing this one read
// carries over); the child removes its own scratch folder, since it ends without the tests' tear-down.
void fresh(const std::function<std::string()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  support::in_child([&] {
    std::string why = body();
    std::error_code ignored;
    std::filesystem::remove_all(support::scratch(), ignored);
    return why;
  });
}

TEST(RunEnv, APolicyThatDemandsEncryptionTurnsItOn) {
  fresh([] {
    const auto data = support::scratch() / "policy-data";
    std::filesystem::create_directories(data);
    std::ofstream(data / "redaction-policy.json") << "{\"encrypt_working_copies\": true}";
    set_data_dir(data);
    const Env env = run_env(data, support::test_env().work);
    if (settings::current().encrypt_working_copies) return std::string("the setting was on");
    if (!env.encrypted()) return std::string("not encrypted");
    return write_marked(env, "zarnu-23-0.duckdb");
  });
}

TEST(RunEnv, TheUsersSettingTakesEffectWhileTheProgramRuns) {
  fresh([] {
    const auto data = support::scratch() / "setting-data";
    std::filesystem::create_directories(data);
    set_data_dir(data);
    const Env env = run_env(data, support::test_env().work);
    if (env.encrypted()) return std::string("encrypted before the setting");
    settings::Settings wanted;
    wanted.encrypt_working_copies = true;
    if (auto saved = settings::save(wanted); !saved) return saved.error();
    if (!env.encrypted()) return std::string("the setting did not take effect");
    return write_marked(env, "zarnu-24-0.duckdb");
  });
}

TEST(RunEnv, WithoutADataFolderWorkingCopiesArePlain) {
  const Env env = run_env(std::nullopt, support::test_env().work);
  EXPECT_FALSE(env.encrypted());
  EXPECT_FALSE(env.memory_budget.empty());
  EXPECT_EQ(env.work, support::test_env().work);
}

TEST(RunEnv, ADamagedSettingsOrPolicyFileTurnsItOnAndSaysSo) {
  struct Case {
    std::string file, label;
  };
  const std::vector<Case> cases = {
      {"settings.json", std::string(vault::purpose::SETTINGS)},
      {"redaction-policy.json", std::string(vault::purpose::REDACTION_POLICY)},
  };
  int run = 0;
  for (const auto& c : cases) {
    const auto data = support::scratch() / ("damaged-" + std::to_string(run));
    const auto db_name = "zarnu-3" + std::to_string(run++) + "-0.duckdb";
    fresh([&] {
      std::filesystem::create_directories(data);
      const auto file = data / c.file;
      if (!vault::write(file, c.label, vault::as_bytes("{\"encrypt_working_copies\": true}")))
        return std::string("the file could not be written");
      std::string sealed = contents(file);
      sealed[sealed.size() / 2] ^= 0x01;
      std::ofstream(file, std::ios::binary | std::ios::trunc) << sealed;
      set_data_dir(data);
      const Env env = run_env(data, support::test_env().work);
      if (!env.encrypted()) return c.file + " left it off";
      std::vector<std::string> notices;
      if (auto said = settings::notice()) notices.push_back(*said);
      if (const auto& said = policy::notice()) notices.push_back(*said);
      if (notices.size() != 1 || notices[0].find(file.string()) == std::string::npos)
        return c.file + " was not named in one notice";
      return write_marked(env, db_name);
    });
  }
}

}  // namespace
}  // namespace zarnu::main
