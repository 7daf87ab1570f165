# Steps of scripts/package.sh, as shell functions (sourced by it, and by the
# tests): the bundled models, the launcher and the desktop entry.

# The string escapes of a desktop entry value (\\ \n \t \r).
desktop_string() {
  local v="${1//\\/\\\\}"
  v="${v//$'\n'/\\n}"; v="${v//$'\t'/\\t}"; v="${v//$'\r'/\\r}"
  printf '%s' "$v"
}
# One argument of a desktop entry's Exec value: quoted (\" \` \$ \\ escaped
# inside, % doubled), then the string escapes.
desktop_exec_arg() {
  local a="${1//%/%%}"
  a="${a//\\/\\\\}"; a="${a//\"/\\\"}"; a="${a//\`/\\\`}"; a="${a//\$/\\\$}"
  desktop_string "\"$a\""
}
# A word for /bin/sh: single-quoted.
sh_quote() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}

# The first symbolic link on the way from the folder $1 down to $2 (a path
# below it, $2 itself included); nothing when there is none.
first_link_below() {
  local top="${1%/}" path="$2"
  while [ "${#path}" -gt "${#top}" ]; do
    if [ -L "$path" ]; then
      printf '%s' "$path"
      return
    fi
    path="$(dirname "$path")"
  done
}

# bundle_models DIR BUNDLED FILES: copies each file that FILES names (one
# "<folder>/<file>" a line) from DIR, where it is <folder>/<file> or <file>,
# to BUNDLED/<folder>/<file>. Plain files only: a file or a folder on the
# way that is a link is refused, so nothing from elsewhere (a key the link
# points at, a folder of someone else's) ends up in the published package.
bundle_models() {
  local models="${1%/}" bundled="$2" files="$3" wanted from link
  while IFS= read -r wanted; do
    [ -n "$wanted" ] || continue
    from="$models/$wanted"
    if [ ! -e "$from" ] && [ ! -L "$from" ]; then
      from="$models/$(basename "$wanted")"
    fi
    if [ ! -e "$from" ] && [ ! -L "$from" ]; then
      echo "package: $wanted is not in $models" >&2
      return 1
    fi
    link="$(first_link_below "$models" "$from")"
    if [ -n "$link" ]; then
      echo "package: refusing $link: it is a link; bundle the file itself" >&2
      return 1
    fi
    if [ ! -f "$from" ]; then
      echo "package: refusing $from: not a plain file" >&2
      return 1
    fi
    mkdir -p "$bundled/$(dirname "$wanted")" || return 1
    # -P: should it have become a link since, the link is copied, never
    # what it points at.
    cp -P -- "$from" "$bundled/$wanted" || return 1
    echo "package: bundled $wanted ($(stat -c %s "$from") bytes)"
  done <<<"$files"
}

# install_entry_points FOLDER PREFIX: the launcher PREFIX/bin/lodra and the
# desktop entry PREFIX/share/applications/lodra.desktop of the installed
# FOLDER (which holds the entry to copy). Should an update be cut off
# between its two renames (on a file system without an atomic exchange),
# the earlier version waits beside the folder as FOLDER.old; started from
# there, Lodra puts it back. So everything starts the launcher, the menu
# entry and "lodra:" links too: the launcher lives outside the folder an
# update replaces, and tells the program its path (LODRA_LAUNCHER), which
# the program registers as the handler of "lodra:" links. Started without
# it (FOLDER/bin/lodra itself), the program finds it all the same, as
# PREFIX/bin/lodra beside PREFIX/opt/lodra, by its "LODRA_LAUNCHER=" line
# (in its first 4 KB): keep that layout and that line.
install_entry_points() {
  local target="$1" prefix="$2"
  local launcher="$prefix/bin/lodra"
  mkdir -p "$prefix/bin" "$prefix/share/applications"
  cat >"$launcher.new" <<LAUNCHER
#!/bin/sh
LODRA_LAUNCHER=$(sh_quote "$launcher")
export LODRA_LAUNCHER
# How whisper.cpp's threads wait, read by OpenMP when Qt's libraries load it,
# before the program runs: set here, the program need not start itself anew.
[ -n "\${OMP_WAIT_POLICY:-}\${GOMP_SPINCOUNT:-}" ] || { OMP_WAIT_POLICY=PASSIVE; export OMP_WAIT_POLICY; }
program=$(sh_quote "$target/bin/lodra")
[ -x "\$program" ] || program=$(sh_quote "$target.old/bin/lodra")
exec "\$program" "\$@"
LAUNCHER
  chmod 755 "$launcher.new"
  mv -f "$launcher.new" "$launcher"
  EXEC_LINE="Exec=$(desktop_exec_arg "$launcher") %u" \
  ICON_LINE="Icon=$(desktop_string "$target/share/icons/hicolor/scalable/apps/lodra.svg")" \
    awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } /^Icon=/ { print ENVIRON["ICON_LINE"]; next } { print }' \
      "$target/share/applications/lodra.desktop" >"$prefix/share/applications/lodra.desktop"
}
