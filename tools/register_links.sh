#!/usr/bin/env bash
# Makes PROGRAM this user's handler of vessora:// links: the desktop entry,
# its Exec naming PROGRAM, goes into $XDG_DATA_HOME/applications and becomes
# the default for x-scheme-handler/vessora. The program itself never
# registers anything; it only reports in its presence file whether it is the
# handler.
#
#   tools/register_links.sh PROGRAM
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: tools/register_links.sh PROGRAM" >&2; exit 2; }
program=$(realpath -m -- "$1")
# Exec is split and unquoted by the desktop: a path with anything else in it
# could run something other than the program.
if [[ ! "$program" =~ ^[A-Za-z0-9/._+-]+$ ]]; then
  echo "register_links: $program holds characters a desktop entry cannot carry as they are; vessora:// links stay unregistered" >&2
  exit 1
fi
case "${XDG_DATA_HOME:-}" in
  /*) data="$XDG_DATA_HOME" ;;
  *) data="$HOME/.local/share" ;;
esac
desktop-file-install --dir="$data/applications" --set-key=Exec --set-value="$program %u" \
  app/com.kestrelforge.vessora.desktop
gio mime x-scheme-handler/vessora com.kestrelforge.vessora.desktop >/dev/null
