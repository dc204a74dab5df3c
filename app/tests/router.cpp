/*
 * Sends hand-made calls through Router::handle and reads the answers from futures. A call goes
 * from a Sent to handle, then to the command, either at once or on a pool worker, and the result
 * reaches the promise inside FakeReply. The fixture holds two routers over one state, config and
 * pool: app serves the real command table, and test serves small commands that echo, block,
 * refuse, throw or return text that cannot be written. A name that is not in the table makes
 * handle return false and leaves the reply unanswered.
 */
#include "main/router.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>

#include "main/table.hpp"

namespace zarnu::main {
namespace {

using namespace std::chrono_literals;

struct Answer {
  bool ok;
  std::string text;
};

class FakeReply final : public Reply {
 public:
  std::future<Answer> answer() { return promise_.get_future(); }

 protected:
  // Relies on Reply to pass on one answer at most: a second set_value on the same promise would
  // throw std::future_error.
  void deliver(bool ok, std::string text) override { promise_.set_value({ok, std::move(text)}); }

 private:
  std::promise<Answer> promise_;
};

struct Sent {
  // Members are initialised in the order they are declared, so reply has to come before answer and
  // call. The future is taken here, before the call is sent, and a promise hands out its future
  // once.
  std::shared_ptr<FakeReply> reply = std::make_shared<FakeReply>();
  std::future<Answer> answer = reply->answer();
  Call call;
  Sent(std::string name, std::string payload) : call{std::move(name), std::move(payload), reply} {}
};

// Held until the test opens the gate, so that no check depends on how fast the machine is.
std::shared_future<void> slow_gate;
// slow_gate has to be set before this runs, since waiting on a shared_future without a state is
// undefined. It is a shared_future so that it can be copied and waited on more than once.
Outcome slow(const Request&) {
  slow_gate.wait();
  return "slow";
}
Outcome echo(const Request& r) {
  return nlohmann::ordered_json{{"name", r.name}, {"args", r.args}};
}
Outcome refuse(const Request&) {
  return std::unexpected("Open a file first.");
}
Outcome throws(const Request&) {
  throw std::runtime_error("boom");
}
// The byte 0xff is not valid UTF-8, so the command itself succeeds and the failure comes when its
// value is written as JSON.
Outcome bad_text(const Request&) {
  return std::string("\xff");
}

constexpr auto test_table = std::to_array<Command>({
    {"bad_text", Mode::task, bad_text},
    {"echo", Mode::task, echo},
    {"refuse", Mode::task, refuse},
    {"slow", Mode::task, slow},
    {"throws", Mode::task, throws},
});

struct RouterTest : ::testing::Test {
  commands::AppState state;
  Config config = build_config();
  Pool pool;
  // The routers are declared after state, config and pool because they are built from them and
  // have to be destroyed first. Context refers to config instead of copying it, so a change made
  // there later shows in the next call.
  Router app{command_table(), Context{state, config}, pool};
  Router test{test_table, Context{state, config}, pool};
};

TEST_F(RouterTest, NamesAreMatchedExactly) {
  for (const char* name : {"status ", "App_version", "APP_VERSION", " app_version", "", "app_versio", "zzz"}) {
    Sent s(name, "{}");
    EXPECT_FALSE(app.handle(s.call)) << '"' << name << '"';
    EXPECT_FALSE(s.reply->answered());
  }
  EXPECT_EQ(not_found("Status"), "Command Status not found");
}

TEST_F(RouterTest, AtOnceCommandsAnswerBeforeHandleReturns) {
  Sent version("app_version", "{\"ignored\":1}");
  ASSERT_TRUE(app.handle(version.call));
  ASSERT_EQ(version.answer.wait_for(0s), std::future_status::ready);
  auto a = version.answer.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "\"2.0.1\"");
}

TEST_F(RouterTest, DeepPayloadsAreRefusedWhateverTheCommand) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const char* name : {"app_version", "first_launch", "clear_ask", "status"}) {
    Sent s(name, deep);
    ASSERT_TRUE(app.handle(s.call)) << name;
    auto a = s.answer.get();
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.text, too_deep_text(name));
  }
}

TEST_F(RouterTest, FirstLaunchIsTakenOnce) {
  {
    std::lock_guard lock(state.mutex);
    state.tabs.first_launch = true;
  }
  std::vector<std::string> answers;
  for (int i = 0; i < 3; ++i) {
    Sent s("first_launch", "{}");
    ASSERT_TRUE(app.handle(s.call));
    answers.push_back(s.answer.get().text);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"true", "false", "false"}));
}

TEST_F(RouterTest, TasksRunOnWorkersAndDoNotWaitForEachOther) {
  // The gate is shared with a detached thread that can outlive this test. Whichever of the two
  // opens it second gets a std::future_error, which is caught on both sides.
  auto gate = std::make_shared<std::promise<void>>();
  slow_gate = gate->get_future().share();
  // Opens the gate should the task have run on this thread, so that the fault fails the test instead of hanging it.
  std::thread([gate] {
    std::this_thread::sleep_for(120s);
    try {
      gate->set_value();
    } catch (const std::future_error&) {
    }
  }).detach();
  Sent slow_call("slow", "{}");
  ASSERT_TRUE(test.handle(slow_call.call));
  ASSERT_EQ(slow_call.answer.wait_for(0s), std::future_status::timeout) << "a task must not run on the caller's thread";

  std::vector<Sent> quick;
  for (int i = 0; i < 20; ++i) quick.emplace_back("echo", "{\"n\":" + std::to_string(i) + "}");
  for (auto& q : quick) ASSERT_TRUE(test.handle(q.call));
  for (int i = 0; i < 20; ++i) {
    // The 60 seconds are shorter than the 120 after which the gate opens by itself, so an echo
    // stuck behind slow fails here instead of passing late.
    ASSERT_EQ(quick[i].answer.wait_for(60s), std::future_status::ready) << "blocked behind the slow command";
    EXPECT_EQ(quick[i].answer.get().text, "{\"name\":\"echo\",\"args\":{\"n\":" + std::to_string(i) + "}}");
  }
  EXPECT_EQ(slow_call.answer.wait_for(0s), std::future_status::timeout);
  try {
    gate->set_value();
  } catch (const std::future_error&) {
  }
  EXPECT_EQ(slow_call.answer.get().text, "\"slow\"");
}

TEST_F(RouterTest, EveryTaskIsAnsweredOnce) {
  struct Case {
    const char* name;
    bool ok;
    const char* text;
  };
  for (const Case& c :
       {Case{"refuse", false, "Open a file first."}, Case{"throws", false, "Something went wrong. Try again."},
        Case{"echo", true, "{\"name\":\"echo\",\"args\":{}}"}}) {
    // An array is valid JSON but not an object, and echo shows that the command then gets empty
    // args.
    Sent s(c.name, c.name == std::string("echo") ? "[1,2]" : "{}");
    ASSERT_TRUE(test.handle(s.call));
    auto a = s.answer.get();
    EXPECT_EQ(a.ok, c.ok) << c.name;
    EXPECT_EQ(a.text, c.text) << c.name;
    s.reply->succeed("\"again\"");  // a second answer is dropped
  }
  // A value that cannot be written as JSON fails with the writer's own text.
  Sent s("bad_text", "{}");
  ASSERT_TRUE(test.handle(s.call));
  auto a = s.answer.get();
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("UTF-8"), std::string::npos) << a.text;
}

TEST_F(RouterTest, APayloadThatIsNotJson) {
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& c : {
           Case{"apply_plan",
                "invalid args `plan` for command `apply_plan`: command apply_plan expected a value "
                "for key plan but the IPC call used a bytes payload"},
           Case{"ask",
                "invalid args `priorChart` for command `ask`: command ask expected a value for key "
                "priorChart but the IPC call used a bytes payload"},
       }) {
    Sent s(c.name, "\x01\x02 not json");
    ASSERT_TRUE(app.handle(s.call));
    EXPECT_EQ(s.answer.get().text, c.text);
  }
  Sent other("fetch_rows", "not json");
  ASSERT_TRUE(app.handle(other.call));
  EXPECT_TRUE(other.answer.get().text.starts_with("invalid args for command `fetch_rows`: ")) << "";
}

TEST(CommandTable, IsSortedAndFindsEveryName) {
  auto table = command_table();
  commands::AppState state;
  Config config = build_config();
  Pool pool;
  Router router{table, Context{state, config}, pool};
  // Comparing addresses, not names, also catches a name listed twice: find returns one entry for
  // it, and the other would not match.
  for (const auto& c : table) EXPECT_EQ(router.find(c.name), &c) << c.name;
  ASSERT_NE(router.find("app_version"), nullptr);
  EXPECT_EQ(router.find("app_version")->mode, Mode::at_once);
  EXPECT_EQ(router.find("first_launch")->mode, Mode::at_once);
  EXPECT_EQ(router.find("store_managed")->mode, Mode::at_once);
}

TEST_F(RouterTest, StoreManagedWhenTheBuildHasNoUpdateKey) {
  config.updater.pubkey.reset();
  Sent store("store_managed", "{}");
  ASSERT_TRUE(app.handle(store.call));
  EXPECT_EQ(store.answer.get().text, "true");
  config.updater.pubkey = "RWQ";
  Sent keyed("store_managed", "{}");
  ASSERT_TRUE(app.handle(keyed.call));
  EXPECT_EQ(keyed.answer.get().text, "false");
}

}  // namespace
}  // namespace zarnu::main
