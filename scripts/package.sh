#!/usr/bin/env bash
# Builds Lodra as a self-contained folder (the program, its private native
# libraries in lib/lodra, resources, the desktop entry and the icon), packs
# it as the archive that the update feed offers, and, with --install,
# installs it for the current user:
#
#   ~/.local/opt/lodra                  the folder (replaced by updates)
#   ~/.local/bin/lodra                  the launcher, which the desktop entry
#                                       and "lodra:" links start too
#   ~/.local/share/applications/lodra.desktop
#
# Usage: scripts/package.sh [--install] [--no-build] [--sign KEY.pem] [--url BASE] [--models DIR]
#   --sign KEY.pem  sign the archive with this Ed25519 private key (PEM, as
#                   made by `openssl genpkey -algorithm ed25519`) and write the
#                   feed's <item> for it beside the archive; --url is the
#                   address the archive will be published under (its folder).
#   --models DIR    bundle the speaker-separation components into the package's
#                   resources (share/lodra/BundledModels), so they need no
#                   download. DIR holds each file the program names
#                   (`lodra --bundled-model-files`) as <folder>/<file>, or
#                   the files side by side, as plain files (links are
#                   refused).
# Environment: BUILD_DIR (default build-package/), DIST_DIR (default dist/),
#   LODRA_PREFIX (default ~/.local), LODRA_UPDATE_FEED_URL and
#   LODRA_UPDATE_PUBLIC_KEY (the build's update feed and public key).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=package-steps.sh
. "$root/scripts/package-steps.sh"
build="${BUILD_DIR:-$root/build-package}"
dist="${DIST_DIR:-$root/dist}"
prefix="${LODRA_PREFIX:-$HOME/.local}"

install=0 build_it=1 key="" base_url="" models=""
while (($#)); do
  case "$1" in
    --install) install=1 ;;
    --no-build) build_it=0 ;;
    --sign) key="$2"; shift ;;
    --url) base_url="${2%/}"; shift ;;
    --models) models="$2"; shift ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

if ((build_it)); then
  BUILD_DIR="$build" BUILD_TYPE="${BUILD_TYPE:-Release}" "$root/scripts/build.sh" \
    -DLODRA_BUILD_TESTS=OFF -DCMAKE_INSTALL_LIBDIR=lib \
    -DLODRA_UPDATE_FEED_URL="${LODRA_UPDATE_FEED_URL:-}" -DLODRA_UPDATE_PUBLIC_KEY="${LODRA_UPDATE_PUBLIC_KEY:-}"
fi
version="$(sed -n 's/^version=//p' "$build/package-info")"
[ -n "$version" ] || { echo "package: no build in $build" >&2; exit 1; }

# The folder: what `cmake --install` lays out, with the program stripped of
# its build paths.
folder="$dist/lodra"
rm -rf "$folder" && mkdir -p "$dist"
cmake --install "$build" --prefix "$folder" --strip >/dev/null
[ -x "$folder/bin/lodra" ] && [ -f "$folder/share/lodra/package-info" ] \
  || { echo "package: the installed folder is incomplete" >&2; exit 1; }
# Every program and library in it finds its libraries inside it, and
# nowhere else (never through the working folder).
cmake -DROOT="$folder" -P "$root/cmake/CheckRunPaths.cmake" >/dev/null \
  || { echo "package: a run path in $folder reaches outside it" >&2; exit 1; }
# Writable by its owner only, no set-ID or sticky bits, whatever the umask.
chmod -R u+rw,go-w,a-st "$folder"

# The bundled models: every file the program looks for, or none.
if [ -n "$models" ]; then
  bundled="$folder/share/lodra/BundledModels"
  files="$("$folder/bin/lodra" --bundled-model-files)"
  [ -n "$files" ] || { echo "package: the program names no bundled model files" >&2; exit 1; }
  bundle_models "$models" "$bundled" "$files" || exit 1
  chmod -R u+rw,go-w,a-st "$bundled"
fi

# The archive the feed offers: one folder "lodra-<version>" with the package,
# owned by no one in particular, with the same normalised modes.
archive="$dist/lodra-$version-linux-x86_64.tar.gz"
tar -C "$dist" --owner=0 --group=0 --numeric-owner --mode=u+rw,go-w,a-st --sort=name \
  --transform "s,^lodra,lodra-$version," -czf "$archive" lodra
echo "package: $archive ($(stat -c %s "$archive") bytes)"

if [ -n "$key" ]; then
  signature="$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$archive" | base64 -w0)"
  length="$(stat -c %s "$archive")"
  url="${base_url:-https://example.org/lodra}/$(basename "$archive")"
  cat >"$archive.item.xml" <<ITEM
<item>
  <title>Lodra $version</title>
  <sparkle:version>$version</sparkle:version>
  <sparkle:shortVersionString>$version</sparkle:shortVersionString>
  <description><![CDATA[<p>Lodra $version</p>]]></description>
  <pubDate>$(LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S +0000')</pubDate>
  <enclosure url="$url" length="$length" type="application/gzip" sparkle:os="linux" sparkle:edSignature="$signature"/>
</item>
ITEM
  echo "package: feed item in $archive.item.xml"
fi

if ((install)); then
  opt="$prefix/opt"
  target="$opt/lodra"
  mkdir -p "$opt" "$prefix/bin" "$prefix/share/applications"
  # Copy beside the installed folder, then swap, so a running Lodra keeps
  # its files until it quits.
  staging="$(mktemp -d "$opt/.lodra.install.XXXXXX")"
  cp -a "$folder" "$staging/lodra"
  if [ -d "$target" ]; then
    mv "$target" "$staging/old"
  fi
  mv "$staging/lodra" "$target"
  rm -rf "$staging"
  # The launcher and the desktop entry, which starts the launcher.
  install_entry_points "$target" "$prefix"
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$prefix/share/applications" >/dev/null 2>&1 || true
  fi
  if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default lodra.desktop x-scheme-handler/lodra >/dev/null 2>&1 || true
  fi
  echo "package: installed Lodra $version in $target (run: $prefix/bin/lodra)"
fi
