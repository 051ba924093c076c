#!/usr/bin/env bash
# Makes the Windows setup program and the release list of the suite.
#
#   VARNEL_WINDOWS_SDK=/work/shared/windows-sdk scripts/windows/package.sh OUTDIR [LAYOUT]
#
# LAYOUT is a folder scripts/windows/build.sh laid out; without one, this
# cross-builds it into OUTDIR/layout first. Writes into OUTDIR:
#   varnel-setup-<version>.exe      the setup program (NSIS)
#   varnel-<version>-SHA256SUMS     the SHA-256 of the setup program and of every
#                                   file it installs, as sha256sum writes them
#   varnel-<version>-SHA256SUMS.sig its Ed25519 signature (base64), made with the
#                                   update key's private half when
#                                   VARNEL_RELEASE_KEY names it (PEM); without it
#                                   the list goes unsigned, and
#                                   scripts/windows/verify-release.sh refuses it.
# VARNEL_RELEASE_VERSION overrides the version the setup carries (the project's
# by default), as the upgrade test does to make a newer setup of the same files.
set -euo pipefail

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 OUTDIR [LAYOUT]" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
outdir=$(mkdir -p "$1" && cd "$1" && pwd)
say() { echo "package.sh: $*" >&2; }

command -v makensis >/dev/null || { say "makensis is missing: scripts/install-deps.sh --windows installs it"; exit 1; }

if [ $# -eq 2 ]; then
  layout=$(cd "$2" && pwd)
else
  layout="$outdir/layout"
  bash "$root/scripts/windows/build.sh" "$layout"
fi
for program in Varnel.exe Varscan.exe; do
  [ -f "$layout/$program" ] || { say "$layout has no $program: not a layout of build.sh"; exit 1; }
done
# Not every program builds for Windows yet; the setup installs those that do.
defines=()
if [ -f "$layout/Updater.exe" ]; then
  defines+=(-DHAS_UPDATER)
else
  say "$layout has no Updater.exe: the setup goes without it"
fi
[ -f "$layout/varnel-report.exe" ] || say "$layout has no varnel-report.exe: the setup goes without it"

version=${VARNEL_RELEASE_VERSION:-$(sed -n 's/^project(Varnel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { say "version '$version' is not four numbers"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files of the layout, without its tests and the end-to-end runs'
# screenshots (e2e/), as NSIS lines: folders first
# (created before their files), and a second list of the folders deepest first
# for the uninstaller. NSIS expands '$' in strings, so it is doubled.
files="$work/files.nsh"
: >"$files"
: >"$files.folders"
nsis_text() { local text=${1//\$/\$\$}; printf '%s' "${text//\//\\}"; }
while IFS= read -r -d '' folder; do
  rel=${folder#"$layout"/}
  printf '!insertmacro ${PLACE}Folder "%s"\n' "$(nsis_text "$rel")" >>"$files"
done < <(find "$layout" -mindepth 1 -type d -not -path "$layout/tests" -not -path "$layout/tests/*" \
  -not -path "$layout/e2e" -not -path "$layout/e2e/*" -print0 | sort -z)
while IFS= read -r -d '' file; do
  rel=${file#"$layout"/}
  case $rel in
    *'"'* | *$'\n'* | *'`'*) say "a file name NSIS cannot quote: $rel"; exit 1 ;;
  esac
  printf '!insertmacro ${PLACE} "%s" "%s"\n' "$(nsis_text "$rel")" "${rel//\$/\$\$}" >>"$files"
done < <(find "$layout" -type f -not -path "$layout/tests/*" -not -path "$layout/e2e/*" -print0 | sort -z)
find "$layout" -mindepth 1 -type d -not -path "$layout/tests" -not -path "$layout/tests/*" \
  -not -path "$layout/e2e" -not -path "$layout/e2e/*" -print0 |
  sort -rz | while IFS= read -r -d '' folder; do
    printf '${FOLDER} "$INSTDIR\\%s"\n' "$(nsis_text "${folder#"$layout"/}")"
  done >>"$files.folders"

pictures="$root/monitor/ui/resources"
python3 "$root/scripts/windows/make-icon.py" "$work/varnel.ico" \
  "$pictures"/tray-connected-{16,24,32,48}.png

setup="$outdir/varnel-setup-$version.exe"
makensis -V2 -WX -INPUTCHARSET UTF8 "${defines[@]}" -DVERSION="$version" -DLAYOUT="$layout" -DFILES="$files" \
  -DICON="$work/varnel.ico" -DOUTFILE="$setup" "$root/dist/windows/varnel.nsi" >&2
say "made $setup ($(du -h "$setup" | cut -f1))"

# The release list: what the setup installs and the setup itself.
list="$outdir/varnel-$version-SHA256SUMS"
(
  cd "$layout"
  find . -type f -not -path './tests/*' -not -path './e2e/*' -printf '%P\0' | sort -z | xargs -0 sha256sum
  cd "$outdir"
  sha256sum "$(basename "$setup")"
) >"$list"
rm -f "$list.sig"
if [ -n "${VARNEL_RELEASE_KEY:-}" ]; then
  openssl pkeyutl -sign -rawin -inkey "$VARNEL_RELEASE_KEY" -in "$list" | base64 -w0 >"$list.sig"
  say "signed $list"
else
  say "VARNEL_RELEASE_KEY is not set: $list is not signed"
fi
