#!/usr/bin/env bash
# Installs what lumiko needs on Debian 12 (run as root) and the web UI's packages.
#   setup.sh run    what building and running the program needs
#   setup.sh test   also what the tests need (browser, Xvfb, real peers, fuzzing)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-run}

packages=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libcurl4-openssl-dev libzip-dev libssl-dev libsodium-dev uuid-dev libasio-dev
  libbrotli-dev libicu-dev libdw-dev libgtest-dev libgmock-dev libsecret-1-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libdbusmenu-glib-dev
  qlcplus-data
)
if [ "$mode" = test ]; then
  packages+=(xvfb xauth xdotool x11-utils x11-xserver-utils chromium imagemagick curl python3 openssl minisign ola tshark jq iproute2 clang-19 libclang-rt-19-dev
    dbus-daemon python3-gi xfce4-panel libglib2.0-bin gnome-keyring libsecret-tools
    ghostscript qpdf poppler-utils openbox locales)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # tshark asks whether non-root users may capture; the default (no) is right.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The machine's Node.js (20.19 or later) builds the web UI.
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' 2>/dev/null; then
  echo "lumiko needs Node.js 20.19 or later to build its web UI" >&2
  exit 1
fi
# npm 10 can't install the UI's build tools; Debian's npm is older still.
if ! npm --version 2>/dev/null | grep -qE '^(1[1-9]|[2-9][0-9])\.'; then
  npm install -g npm@11 >/dev/null
  hash -r
fi

cd "$here/app"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
