#!/usr/bin/env bash
# Installs every Debian and npm package the build and the tests need.
# Safe to run again: it only installs what is missing and stays quiet otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev rapidjson-dev
  libicu-dev libsodium-dev
  clang-16 libclang-rt-16-dev
  zlib1g-dev
  qpdf poppler-utils fonts-dejavu-core admesh python3-ezdxf libocct-data-exchange-dev calculix-ccx
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libcurl4-openssl-dev libcpp-httplib-dev
  webkit2gtk-driver libgl1-mesa-dri xvfb xauth x11-utils dbus libglib2.0-bin desktop-file-utils
  python3-brotli minisign openssl strace libsuitesparse-dev
  chromium chromium-common
)
# Node.js and npm: the machine's own when it has them, else Debian's.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's three.js and the page tests' browser driver, exactly as the lock file pins them.
if ! npm ls --silent >/dev/null 2>&1; then
  echo "setup: installing the npm packages of package-lock.json"
  npm ci --no-audit --no-fund --silent >/dev/null
fi
