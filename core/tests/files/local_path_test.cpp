/*
 * Checks which paths count as files on this computer. Text that names another machine is refused
 * by its form; other paths are judged by asking a volume probe, climbing from missing entries to
 * their parents. The probe is shared by the whole process, so tests that replace it do so through
 * ProbeGuard. The last test feeds file-system numbers and mount types straight to the classifier.
 */
#include "files/local_path.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zarnu::files {
namespace {

using support::TempDir;

constexpr const char* not_here = "Choose a file on this computer.";
constexpr const char* network = "Choose a local file. Network volumes are unavailable in offline mode.";

// Swaps in a probe for one test and puts the system's back afterwards.
class ProbeGuard {
 public:
  // set_volume_probe returns the probe it replaces, so one call both installs the new one and
  // saves the old.
  explicit ProbeGuard(VolumeProbe probe) : old_(set_volume_probe(std::move(probe))) {}
  ~ProbeGuard() { set_volume_probe(std::move(old_)); }

 private:
  VolumeProbe old_;
};

TEST(LocalPath, RefusesPathsThatNameAnotherMachine) {
  // The explicit length 8 keeps the embedded NUL; built from the bare literal, the string would
  // end at "/tmp/a" and be an ordinary local path.
  const std::string cases[] = {"smb://h/x", "file:///tmp/x", "//h/x", "\\\\h\\x", std::string("/tmp/a\0b", 8)};
  for (const auto& path : cases) {
    auto result = local_path(path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), not_here);
  }
}

TEST(LocalPath, JudgesTheNearestExistingAncestor) {
  TempDir dir;
  std::filesystem::create_directory(dir / "share");
  std::filesystem::create_directory(dir / "disk");
  std::vector<std::filesystem::path> asked;
  // Behaves like the system: only existing paths can be asked about; "share" is a network mount.
  ProbeGuard guard([&](const std::filesystem::path& p) -> std::optional<Volume> {
    asked.push_back(p);
    // No answer for a missing path is what makes local_path climb: out.csv, yet and not are passed
    // over before share replies.
    if (!std::filesystem::exists(p)) return std::nullopt;
    return p.filename() == "share" || p.parent_path().filename() == "share" ? Volume::network : Volume::local;
  });

  auto far = local_path(dir / "share" / "not" / "yet" / "out.csv");
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), network);
  // The last question went to share, so the climb stops at the first answer and never reaches the
  // local folder above it.
  EXPECT_EQ(asked.back(), dir / "share");

  EXPECT_TRUE(local_path(dir / "disk" / "missing" / "out.csv"));
  EXPECT_TRUE(local_path(dir / "disk"));
}

TEST(LocalPath, PassesWhenNothingCanBeAskedAbout) {
  ProbeGuard guard([](const std::filesystem::path&) -> std::optional<Volume> { return std::nullopt; });
  EXPECT_TRUE(local_path("/no/such/place/file.csv"));
  EXPECT_TRUE(local_path("relative/file.csv"));
}

TEST(LocalPath, SystemProbeCallsTheTemporaryFolderLocal) {
  TempDir dir;
  EXPECT_EQ(system_volume(dir.path()), Volume::local);
  EXPECT_EQ(system_volume(dir / "missing"), std::nullopt);
  EXPECT_TRUE(local_path(dir / "missing" / "x.csv"));
}

TEST(LocalPath, ClassifiesFileSystemsByMagicAndMountType) {
  // FUSE serves local disks and remote mounts under one number, so for it the mount type decides;
  // with an empty type the answer is local.
  constexpr std::int64_t fuse = 0x65735546;
  struct Case {
    std::int64_t magic;
    const char* type;
    bool remote;
  };
  const Case cases[] = {
      {0x6969, "", true},            // NFS
      {0xFF534D42, "", true},        // CIFS
      {0xFE534D42, "", true},        // SMB2
      {0x01021997, "", true},        // 9P
      {0x00C36400, "", true},        // Ceph
      {0x73757245, "", true},        // Coda
      {0x5346414F, "", true},        // AFS
      {0xEF53, "ext4", false},       // ext4
      {0x01021994, "tmpfs", false},  // tmpfs
      {fuse, "fuse.sshfs", true},
      {fuse, "fuse.rclone", true},
      {fuse, "fuse.s3fs", true},
      {fuse, "fuseblk", false},  // ntfs-3g and other local disks
      {fuse, "fuse.mergerfs", false},
      {fuse, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(network_file_system(c.magic, c.type), c.remote) << c.magic << " " << c.type;
}

}  // namespace
}  // namespace zarnu::files
