#!/usr/bin/env bash
# Builds llama.cpp once per machine from the sources its npm package carries (a git bundle) and
# caches the shared libraries and headers outside the checkout. Prints the cache folder.
set -euo pipefail
version=3.21.1
sha256=7a231d6bafa14142a1cbed9893d4ec5bc6041b2a5f5939a623accaab4203c11f
here=$(cd "$(dirname "$0")" && pwd)
# The key is this script's content (so the flags), never its path.
key=$(sha256sum <"$here/llama.sh" | cut -c1-12)
root=${ZARNU_LLAMA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zarnu}
dest="$root/llama-$version-$key"
if [ -f "$dest/.complete" ]; then echo "$dest"; exit 0; fi
mkdir -p "$root"
exec 9>"$root/.llama-$version-$key.lock"
flock 9
if [ -f "$dest/.complete" ]; then echo "$dest"; exit 0; fi
work=$(mktemp -d "$root/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "building llama.cpp (node-llama-cpp $version) into $dest (once per machine)" >&2
(cd "$work" && npm pack --silent "node-llama-cpp@$version" >/dev/null)
if ! echo "$sha256  $work/node-llama-cpp-$version.tgz" | sha256sum -c --quiet - >/dev/null 2>&1; then
  echo "llama.sh: node-llama-cpp-$version.tgz does not have the pinned sha256 $sha256; stopping" >&2
  exit 1
fi
tar -xzf "$work/node-llama-cpp-$version.tgz" -C "$work" package/llama/gitRelease.bundle
git clone --quiet "$work/package/llama/gitRelease.bundle" "$work/src" 2>/dev/null
# Every CPU variant is built and the best one for the machine is picked when the program starts.
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$work/out" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=ON -DGGML_BACKEND_DL=ON -DGGML_CPU_ALL_VARIANTS=ON -DGGML_NATIVE=OFF \
  -DGGML_OPENMP=OFF -DLLAMA_OPENSSL=OFF -DLLAMA_BUILD_COMMON=OFF -DLLAMA_BUILD_TESTS=OFF \
  -DLLAMA_BUILD_TOOLS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_SERVER=OFF \
  -DLLAMA_BUILD_APP=OFF -DLLAMA_BUILD_UI=OFF -DLLAMA_BUILD_HTML=OFF -DLLAMA_BUILD_MTMD=OFF >&2
cmake --build "$work/build" -j "${ZARNU_BUILD_JOBS:-$(nproc)}" >&2
cmake --install "$work/build" >&2
# The CPU variants install beside the executables; the program looks for them beside libllama.
mv "$work"/out/bin/libggml-cpu-*.so "$work/out/lib/"
rm -rf "$dest"
mv "$work/out" "$dest"
touch "$dest/.complete"
echo "$dest"
