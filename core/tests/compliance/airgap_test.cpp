/*
 * Checks how the open network sockets of this process are counted with lsof and how the count is
 * worded in a certificate. The tests go from parsing a finished run, through a missing tool and
 * the real one, to stub scripts that stand in for it. A count that could not be taken is an empty
 * optional and must stay distinct from 0, since the two lead to different statements. The real
 * tool's answer is compared with the links under /proc.
 */
#include "compliance/airgap.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace zarnu::compliance {
namespace {

namespace fs = std::filesystem;

// The sockets /proc lists among this process's descriptors.
std::uint32_t socket_links() {
  std::uint32_t n = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const auto target = fs::read_symlink(entry.path(), error);
    // A socket's descriptor links to a text such as socket:[12345] instead of a path. A link that
    // cannot be read is passed over.
    if (!error && target.string().starts_with("socket:")) ++n;
  }
  return n;
}

// A TCP socket listening on a free port of 127.0.0.1, closed when it goes.
struct Listener {
  // Close-on-exec keeps the socket out of the programs this process starts, such as the tool doing
  // the counting.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Listener() {
    // Zeroing the address leaves the port at 0, which asks the kernel to choose a free one.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
  }
  ~Listener() { ::close(fd); }
};

// A folder holding an lsof of the test's own.
struct StubFolder {
  support::TempDir dir;
  // Initialised from dir, so it has to be declared after it.
  std::vector<fs::path> folders{dir.path()};
  explicit StubFolder(const std::string& script) {
    support::write_text(dir / "lsof", "#!/bin/sh\n" + script);
    // The stub must be executable to be run as a program.
    fs::permissions(dir / "lsof", fs::perms::owner_all);
  }
};

const std::vector<fs::path> SYSTEM(std::begin(LSOF_FOLDERS), std::end(LSOF_FOLDERS));

TEST(Airgap, OneRunOfTheToolIsReadByItsStatusAndItsLinesAfterTheHeader) {
  struct Case {
    const char* what;
    std::optional<ChildOutcome> run;
    std::optional<std::uint32_t> count;
  };
  const std::string head = "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n";
  // Status 0 counts the non-blank lines after the first, so a header alone gives 0. Status 1 means
  // "nothing found" only when both output streams are empty; with a warning or a partial listing
  // it gives no count, like other statuses, a signal or no run at all.
  const Case cases[] = {
      {"two sockets", ChildOutcome{true, 0, head + "z 1 u 3u IPv4 1 0t0 TCP *:1 (LISTEN)\nz 1 u 4u IPv4 2 0t0 TCP *:2\n", ""}, 2},
      {"the header alone", ChildOutcome{true, 0, head, ""}, 0},
      {"no line feed at all", ChildOutcome{true, 0, "z 1 u 3u IPv4", ""}, 0},
      {"a last line without its feed", ChildOutcome{true, 0, head + "z 1 u 3u IPv4", ""}, 1},
      {"CRLF, blank and white-space lines", ChildOutcome{true, 0, "H\r\nz 1\r\n\r\n \t \n", ""}, 1},
      {"warnings beside a clean listing", ChildOutcome{true, 0, head + "z 1\n", "lsof: WARNING: can't stat()\n"}, 1},
      {"nothing found", ChildOutcome{true, 1, "", ""}, 0},
      {"status 1 with a warning", ChildOutcome{true, 1, "", "lsof: WARNING: can't stat()\n"}, std::nullopt},
      {"status 1 with output", ChildOutcome{true, 1, head, ""}, std::nullopt},
      {"another status", ChildOutcome{true, 2, head + "z 1\n", ""}, std::nullopt},
      {"ended by a signal", ChildOutcome{false, 0, head + "z 1\n", ""}, std::nullopt},
      {"not run", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sockets_listed(c.run), c.count) << c.what;
}

TEST(Airgap, WithoutTheToolInTheSearchedFoldersTheCheckIsUnavailable) {
  support::TempDir empty;
  // One folder exists without the tool and the other does not exist; neither may turn into a count
  // of 0.
  const std::vector<fs::path> folders{empty.path(), empty / "missing"};
  const auto count = open_network_sockets(folders, LSOF_LIMIT);
  EXPECT_EQ(count, std::nullopt);
  const AirgapVerification record = describe_airgap(count, 42);
  EXPECT_EQ(record.open_sockets_observed, std::nullopt);
  EXPECT_EQ(record.measurement_method, "unavailable on this system");
  EXPECT_EQ(record.statement,
            "This build could not check for open network sockets on this system (the tool it needs wasn't found), "
            "so this claim could not be independently measured here.");
}

TEST(Airgap, TheSystemToolCountsThisProcesssSocketsAsProcListsThem) {
  if (!fs::exists("/usr/bin/lsof")) GTEST_SKIP() << "no lsof on this machine";
  const std::string pid = std::to_string(::getpid());
  // The expected counts of 0 and 2 hold only if the process starts without sockets, so an
  // inherited one stops the test here.
  ASSERT_EQ(socket_links(), 0u) << "the test process holds sockets of its own";
  const auto none = open_network_sockets();
  ASSERT_EQ(none, 0u);
  const AirgapVerification quiet = describe_airgap(none, ::getpid());
  EXPECT_EQ(quiet.open_sockets_observed, 0u);
  EXPECT_EQ(quiet.statement, "0 open network sockets were found for this process (PID " + pid +
                                 ") when this certificate was generated. Redaction, filtering, Bates numbering and "
                                 "hashing ran in local workstation memory. This is a snapshot taken at generation "
                                 "time, not continuous monitoring of the whole session.");

  // Both stay open until the end of the test, so they are still listening when the tool and /proc
  // are read.
  Listener one, two;
  const auto count = open_network_sockets();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(count, socket_links());
  const AirgapVerification open = describe_airgap(count, ::getpid());
  EXPECT_EQ(open.open_sockets_observed, 2u);
  EXPECT_EQ(open.measurement_method, "lsof/netstat, sampled for this process's PID when this certificate was generated");
  EXPECT_EQ(open.statement, "2 open network socket(s) were found for this process (PID " + pid +
                                ") when this certificate was generated. This does not necessarily mean data from this "
                                "file was sent anywhere; review what your system has open if you need to confirm.");
}

TEST(Airgap, StubToolsAreRunWithTheirArgumentsAndKilledPastTheLimit) {
  {
    // The stub saves its arguments next to itself, writes a warning to stderr and lists one
    // socket. The warning must not spoil the count, because the status is 0.
    StubFolder stub("echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
                    "echo 'lsof: WARNING: can'\"'\"'t stat() fuse.portal file system /run/user/1000/doc' >&2\n"
                    "printf 'COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\\nz 1 u 3u IPv4 7 0t0 TCP *:9 (LISTEN)\\n'\n");
    EXPECT_EQ(open_network_sockets(stub.folders, LSOF_LIMIT), 1u);
    EXPECT_EQ(support::read_text(stub.dir / "args"), "-w -a -p " + std::to_string(::getpid()) + " -i -n -P\n");
  }
  {
    StubFolder stub("printf 'COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\\n'\n");
    EXPECT_EQ(open_network_sockets(stub.folders, LSOF_LIMIT), 0u);
  }
  {
    // A tool that hangs, and keeps its streams open through a child of its own.
    StubFolder stub("sleep 120 &\nexec sleep 120\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(open_network_sockets(stub.folders, LSOF_LIMIT), std::nullopt);
    // The bound is half of the 120 seconds the stub sleeps, so waiting for it to finish would fail
    // the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  }
}

}  // namespace
}  // namespace zarnu::compliance
