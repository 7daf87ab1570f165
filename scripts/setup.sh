#!/usr/bin/env bash
# Installs everything Lodra needs to build, run and test on Debian 12, as root.
# Idempotent; quiet on success. The npm packages land in LODRA_DEPS_DIR
# (default /var/cache/lodra-deps), outside the clone.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
deps_dir="${LODRA_DEPS_DIR:-/var/cache/lodra-deps}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

fail() { echo "setup: $*" >&2; [ -s "$log" ] && tail -n 30 "$log" >&2; exit 1; }

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  # Qt 6 Quick and the QML modules loaded at run time
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-window
  qml6-module-qtquick-layouts qml6-module-qtquick-dialogs qml6-module-qtquick-templates
  qml6-module-qtqml-workerscript qml6-module-qt-labs-folderlistmodel qml6-module-qttest
  qml6-module-qtquick-shapes qml6-module-qtmultimedia qml6-module-qt-labs-platform
  qt6-qpa-plugins qtkeychain-qt6-dev
  # the desktop's own file dialogs through the XDG desktop portal, and Qt's
  # own words (its file dialog) in Chinese
  qt6-xdgdesktopportal-platformtheme qt6-translations-l10n
  # playback of recordings: Qt Multimedia with its FFmpeg media backend plugin
  # (libffmpegmediaplugin.so, in libqt6multimedia6), which plays M4A/AAC
  libqt6multimedia6
  # audio, network, text
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
  libcurl4-openssl-dev libpulse-dev libicu-dev nlohmann-json3-dev libssl-dev libsodium-dev libarchive-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  libx11-dev libxi-dev libxtst-dev libfontconfig-dev
  # tests
  googletest libgtest-dev libgmock-dev
  espeak-ng sox libsox-fmt-all
  xvfb xauth xdotool x11-utils xclip imagemagick
  pulseaudio pulseaudio-utils dbus dbus-bin gnome-keyring libsecret-tools libglib2.0-bin
  # a desktop notification daemon that the session bus starts on demand
  # (its D-Bus service file): the tests' own bus must start none of the
  # machine's services, and the suite proves it where one is installed
  dunst
  python3 python3-onnx python3-numpy
  fonts-noto-cjk fonts-dejavu-core fonts-material-design-icons-iconfont
  curl openssl
)

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=900)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  apt-get update -o DPkg::Lock::Timeout=900 >"$log" 2>&1 || fail "apt-get update failed"
  apt-get install "${apt_opts[@]}" "${missing[@]}" >"$log" 2>&1 \
    || fail "apt-get install failed for: ${missing[*]}"
fi

# npm packages: fetched once with `npm pack`, checked against the lock file, unpacked.
mkdir -p "$deps_dir"
while read -r name version integrity; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  dest="$deps_dir/$name-$version"
  [ -f "$dest/.lodra-ok" ] && continue
  tarball="$deps_dir/$name-$version.tgz"
  if [ ! -f "$tarball" ]; then
    (cd "$deps_dir" && npm pack --loglevel=error "$name@$version" >"$log" 2>&1) \
      || fail "npm pack $name@$version: the registry answered: $(tail -n 5 "$log")"
  fi
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    rm -f "$tarball"
    fail "$name@$version: integrity mismatch (expected $integrity, got $actual)"
  fi
  rm -rf "$dest" && mkdir -p "$dest"
  tar -xzf "$tarball" -C "$dest" || fail "$name@$version: cannot unpack $tarball"
  touch "$dest/.lodra-ok"
done <"$here/deps.lock"
