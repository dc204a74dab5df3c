/*
 * Decides whether a path lies on a volume of this computer and whether it names something that can
 * be read to an end. A path is first refused by its spelling alone, then a probe is asked about it
 * and, while there is no answer, about the folders above it. The system's probe goes by the statfs
 * magic number and turns to the mount table for FUSE. The probe in use is shared by the whole
 * process behind a mutex and can be swapped.
 */
#include "files/local_path.hpp"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <fstream>
#include <mutex>
#include <sstream>

#include "text/utf8.hpp"

namespace zarnu::files {

namespace {

constexpr std::int64_t fuse_magic = 0x65735546;

// Kernel file systems whose data lives on another machine.
constexpr std::array<std::int64_t, 16> network_magics = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x564C,      // NCP
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x20030528,  // OrangeFS
    0x013111A8,  // IBRIX
    0x19830326,  // FhGFS / BeeGFS
    0x6E667364,  // NFSD
};

// Mount-table types of network file systems, FUSE ones after their "fuse." prefix.
constexpr std::array<std::string_view, 33> network_types = {
    "nfs",    "nfs4",    "cifs",      "smb3",      "smbfs",    "smb2",     "ncpfs",  "afs",     "coda",
    "9p",     "ceph",    "ceph-fuse", "glusterfs", "lustre",   "gpfs",     "beegfs", "sshfs",   "rclone",
    "s3fs",   "gcsfuse", "smbnetfs",  "curlftpfs", "davfs",    "davfs2",   "goofys", "juicefs", "afpfs",
    "httpfs", "httpfs2", "wdfs",      "s3ql",      "blobfuse", "blobfuse2"};

// Guards current_probe(), both when it is replaced and when it is copied out.
std::mutex probe_mutex;
VolumeProbe& current_probe() {
  static VolumeProbe probe;
  return probe;
}

// The file-system type of the mount that holds a device, from /proc/self/mountinfo.
std::optional<std::string> mount_type_of(dev_t device) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return std::nullopt;
  // The mount table writes a device as "major:minor", such as "8:1", in its third field.
  std::string want = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev;
    if (!(fields >> id >> parent >> dev) || dev != want) continue;
    // The number of optional fields before this separator varies, so the type is found by the
    // separator and not by counting.
    std::size_t sep = line.find(" - ");
    if (sep == std::string::npos) continue;
    std::istringstream rest(line.substr(sep + 3));
    std::string type;
    if (rest >> type) return type;
  }
  return std::nullopt;
}

bool begins_with_two(std::string_view text, char c) {
  return text.size() >= 2 && text[0] == c && text[1] == c;
}

}  // namespace

bool network_file_system(std::int64_t magic, std::string_view mount_type) {
  for (std::int64_t m : network_magics) {
    if (m == magic) return true;
  }
  // "fuse.sshfs" is looked up as "sshfs"; a type without either prefix is looked up as it stands.
  std::string_view name = mount_type;
  if (name.starts_with("fuse."))
    name.remove_prefix(5);
  else if (name.starts_with("fuseblk."))
    name.remove_prefix(8);
  for (std::string_view t : network_types) {
    if (t == name) return true;
  }
  return false;
}

std::optional<Volume> system_volume(const std::filesystem::path& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return std::nullopt;
  // Going through 32 unsigned bits keeps a magic number with its top bit set, such as 0xFF534D42,
  // positive where f_type is a signed 32-bit field, so it still equals its entry in the table.
  std::int64_t magic = static_cast<std::int64_t>(static_cast<std::uint32_t>(fs.f_type));
  std::string type;
  // FUSE gives the same magic number whatever runs behind it, so only the mount's type can tell
  // sshfs from a local one.
  if (magic == fuse_magic) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) type = mount_type_of(st.st_dev).value_or("");
  }
  return network_file_system(magic, type) ? Volume::network : Volume::local;
}

VolumeProbe set_volume_probe(VolumeProbe probe) {
  std::lock_guard lock(probe_mutex);
  VolumeProbe old = std::move(current_probe());
  current_probe() = std::move(probe);
  return old;
}

std::expected<void, std::string> local_path(const std::filesystem::path& path) {
  // The lossy text serves these spelling checks only; the probe gets the path as it came.
  std::string text = text::lossy_utf8(path.native());
  if (text.find("://") != std::string::npos || text.find('\0') != std::string::npos || begins_with_two(text, '/') ||
      begins_with_two(text, '\\')) {
    return std::unexpected("Choose a file on this computer.");
  }
  VolumeProbe probe;
  {
    // The probe is copied out so that the lock is not held while it runs, which may take long on a
    // slow volume.
    std::lock_guard lock(probe_mutex);
    probe = current_probe();
  }
  if (!probe) probe = system_volume;
  std::filesystem::path candidate = path;
  // A file yet to be written has no volume of its own, so the nearest folder that gives an answer
  // decides: for "/data/new/out.csv" with only "/data" there, the third question settles it. The
  // climb ends at "/", which is its own parent, or at the empty parent of a relative path.
  while (true) {
    if (!candidate.empty()) {
      if (auto volume = probe(candidate)) {
        if (*volume == Volume::local) return {};
        return std::unexpected("Choose a local file. Network volumes are unavailable in offline mode.");
      }
    }
    std::filesystem::path parent = candidate.parent_path();
    if (parent == candidate || candidate.empty()) break;
    candidate = parent;
  }
  return {};
}

std::expected<void, std::string> regular_file(const std::filesystem::path& path) {
  struct stat meta {};
  // A path that is not there, or a folder, gets the reader's own answer.
  if (::stat(path.c_str(), &meta) != 0 || S_ISREG(meta.st_mode) || S_ISDIR(meta.st_mode)) return {};
  return std::unexpected(std::string(NOT_ORDINARY_FILE));
}

}  // namespace zarnu::files
