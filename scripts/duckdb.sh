#!/usr/bin/env bash
# Builds the database engine once per machine from the sources in its npm package and
# caches the static library outside the checkout. Prints the cache folder.
set -euo pipefail
version=1.4.4
sha256=5bb967dcbcd517670ba5f169f238fb9d6787e53752c60ebe24386169d76941ed
here=$(cd "$(dirname "$0")" && pwd)
# The key is the content of the generator and this script (so the flags), never their paths.
key=$(cat "$here/duckdb-build.py" "$here/duckdb.sh" | sha256sum | cut -c1-12)
root=${ZARNU_DUCKDB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zarnu}
dest="$root/duckdb-$version-$key"
if [ -f "$dest/.complete" ]; then echo "$dest"; exit 0; fi
mkdir -p "$root"
exec 9>"$root/.duckdb-$version-$key.lock"
flock 9
if [ -f "$dest/.complete" ]; then echo "$dest"; exit 0; fi
work=$(mktemp -d "$root/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "building the database engine $version into $dest (once per machine)" >&2
(cd "$work" && npm pack --silent "duckdb@$version" >/dev/null)
echo "$sha256  $work/duckdb-$version.tgz" | sha256sum -c --quiet - >&2
tar -xzf "$work/duckdb-$version.tgz" -C "$work"
mkdir -p "$work/cmake"
python3 "$here/duckdb-build.py" "$work/package" "$work/cmake/CMakeLists.txt"
cmake -S "$work/cmake" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$work/out" >&2
cmake --build "$work/build" -j "$(nproc)" >&2
cmake --install "$work/build" >&2
mkdir -p "$work/out/include"
cp -r "$work/package/src/duckdb/src/include/." "$work/out/include/"
rm -rf "$dest"
mv "$work/out" "$dest"
touch "$dest/.complete"
echo "$dest"
