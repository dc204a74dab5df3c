#pragma once

// The snapshots of the last two views combined, kept so that another check, apply or matching on the same two
// unchanged views reads them again instead of copying both views once more. A pair lives while anything holds it:
// a request reads its own handle, so a pair replaced or dropped meanwhile goes only when its last reader is done.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "files/env.hpp"

namespace zarnu::commands {

// Two snapshot files, left and right. Once retired, the last holder deletes them.
struct SnapshotPair {
  SnapshotPair(Env env, std::filesystem::path a, std::filesystem::path b)
      : env(std::move(env)), a(std::move(a)), b(std::move(b)) {}
  ~SnapshotPair() {
    if (retired.load()) {
      env.remove_owned(a);
      env.remove_owned(b);
    }
  }
  SnapshotPair(const SnapshotPair&) = delete;
  SnapshotPair& operator=(const SnapshotPair&) = delete;

  Env env;
  std::filesystem::path a, b;
  std::atomic<bool> retired{false};
};
using PairHandle = std::shared_ptr<SnapshotPair>;

// The pair of the last successful snapshots, for the two tabs (by number) and views it was made from.
struct JoinCache {
  std::string key;
  std::uint64_t left = 0, right = 0;  // tab numbers
  PairHandle pair;
};

}  // namespace zarnu::commands
