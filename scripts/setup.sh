#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build, run and test Zarnu: only what the build
# uses now (a library comes in with the code that links it). Safe to run again: it installs only what
# is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git python3 ca-certificates
  libssl-dev nlohmann-json3-dev libgtest-dev libgmock-dev libicu-dev libcurl4-openssl-dev
  libzip-dev libexpat1-dev libfreexl-dev libxlsxwriter-dev libisal-dev
  libwebkit2gtk-4.1-dev libgl1-mesa-dri
  xvfb xauth webkit2gtk-driver gzip xdotool dbus imagemagick
  openssl minisign lsof libhpdf-dev
  libreoffice-calc-nogui poppler-utils python3-jsonschema pngcheck libxml2-utils librsvg2-bin miller
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Machines of this kind come with Node.js 20 and npm; Debian's are only a fallback.
command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/duckdb.sh" >/dev/null
bash "$here/llama.sh" >/dev/null
