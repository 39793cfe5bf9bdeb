#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kelvastra need, and the
# Flash player (Ruffle, from npm) that the web viewer uses.
# Safe to run again: it only asks apt and npm for what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins libqt6svg6
  qt6-webengine-dev qt6-multimedia-dev qt6-pdf-dev
  # Animated WebP and other picture formats for the viewers' picture pane.
  qt6-image-formats-plugins
  libgl-dev libvulkan-dev libxcb1-dev
  libsodium-dev libsqlite3-dev zlib1g-dev liblzma-dev
  # The first program's Access databases are read through libmdb; its tools check the
  # Access files the tests make.
  mdbtools-dev mdbtools
  fonts-noto-cjk breeze-icon-theme qt6-translations-l10n
  xvfb xauth
  # Packaging: the icon's PNG sizes, checking the desktop entry and the AppStream file, and
  # the package test's look at the windows of the installed program on a virtual screen.
  librsvg2-bin desktop-file-utils appstream x11-utils
  postgresql
  # kelvastra-server: the library served to browsers over HTTPS (its self-signed certificate is
  # made with OpenSSL's libcrypto).
  qt6-httpserver-dev qt6-websockets-dev libssl-dev
  # The viewers: office documents become PDF through LibreOffice (headless); video and sound
  # play through GStreamer; tests make their movies with ffmpeg and play sound into a
  # PulseAudio sink of their own.
  libreoffice-core libreoffice-writer libreoffice-calc libreoffice-impress libreofficekit-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav pulseaudio
  ffmpeg
  # bench_viewers sets the viewers beside programs that render the same files on their own;
  # bench_server sets kelvastra-server's downloads beside nginx's, both fetched by wrk.
  poppler-utils mpv nginx wrk
  # The fuzz targets (libFuzzer) build with clang; the sanitizer runtimes come with it.
  clang libclang-rt-14-dev
  # The browser tests drive kelvastra-server's pages in the system's Chromium.
  chromium
)
# Node.js installs Ruffle; npm comes with some Node.js builds, Debian's own has it apart.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # LibreOffice must work without a screen: the viewer converts with it headless.
  soffice --headless --version >/dev/null
fi

# Ruffle, at the version that third_party/ruffle/package-lock.json holds, into its
# node_modules (not in git).
ruffle=third_party/ruffle
wanted=$(node -p "require('./$ruffle/package-lock.json').packages['node_modules/@ruffle-rs/ruffle'].version")
have=$(node -p "try { require('./$ruffle/node_modules/@ruffle-rs/ruffle/package.json').version } catch { '' }")
if [ "$have" != "$wanted" ] || [ ! -f "$ruffle/node_modules/@ruffle-rs/ruffle/ruffle.js" ]; then
  echo "Installing Ruffle $wanted"
  npm ci --prefix "$ruffle" --silent --no-audit --no-fund
fi

# puppeteer-core for the browser tests, at the version of tests/browser/package-lock.json, into
# its node_modules (not in git). It drives the Chromium above and downloads no browser.
browser=tests/browser
wanted=$(node -p "require('./$browser/package-lock.json').packages['node_modules/puppeteer-core'].version")
have=$(node -p "try { require('./$browser/node_modules/puppeteer-core/package.json').version } catch { '' }")
if [ "$have" != "$wanted" ]; then
  echo "Installing puppeteer-core $wanted"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$browser" --silent --no-audit --no-fund
fi
