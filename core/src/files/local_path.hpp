#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::files {

enum class Volume { local, network };

// Tells what kind of volume holds an existing path; nothing when the path cannot be asked about.
using VolumeProbe = std::function<std::optional<Volume>(const std::filesystem::path&)>;

// The system's answer: statfs, and for FUSE mounts the file-system type in the mount table.
std::optional<Volume> system_volume(const std::filesystem::path& path);

// Whether a file system is reached over the network, by its statfs magic number or, for
// FUSE mounts, by its mount-table type (such as "fuse.sshfs").
bool network_file_system(std::int64_t magic, std::string_view mount_type);

// Replaces the probe local_path asks (an empty probe restores the system's); returns the old one.
VolumeProbe set_volume_probe(VolumeProbe probe);

// Succeeds when the path names a place on a local volume of this computer.
std::expected<void, std::string> local_path(const std::filesystem::path& path);

// Succeeds when the path, its links followed, names an ordinary file: reading a pipe, device or socket would
// wait or run on for ever.
std::expected<void, std::string> regular_file(const std::filesystem::path& path);
inline constexpr std::string_view NOT_ORDINARY_FILE =
    "That is not an ordinary file (it is a pipe, a device or a socket), so it cannot be opened.";

}  // namespace zarnu::files
