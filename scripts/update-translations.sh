#!/usr/bin/env bash
# Brings the .ts files under translations/ up to date with the texts in the
# code (new texts are added unfinished, texts no longer used are dropped).
#   --check  writes into a temporary copy instead and fails when any text has no
#            finished translation (the tests run it this way).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-}
if [ -z "$lupdate" ]; then
  for candidate in lupdate /usr/lib/qt6/bin/lupdate; do
    command -v "$candidate" >/dev/null && { lupdate=$candidate; break; }
  done
fi
[ -n "$lupdate" ] || { echo "lupdate not found (Debian: qt6-l10n-tools)" >&2; exit 1; }

# Each program's translation holds the texts of the folders (and files) it is
# built from; varnel-report draws the usage charts as Varscan does.
declare -A sources=(
  [varnel]="monitor gui common"
  [varscan]="viewer logs charts gui"
  [updater]="updater gui"
  [varnel-report]="report logs charts"
)

check=false
[ "${1:-}" = "--check" ] && check=true
out=$root/translations
if $check; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  cp "$root"/translations/*.ts "$out"/
fi

status=0
for program in "${!sources[@]}"; do
  ts=$out/${program}_fa.ts
  folders=()
  for folder in ${sources[$program]}; do folders+=("$root/$folder"); done
  "$lupdate" -silent -no-obsolete -locations none -extensions cpp,h,ui -I "$root" "${folders[@]}" -ts "$ts"
  if $check; then
    # Unfinished entries carry type="unfinished"; every message needs a translation.
    if grep -q 'type="unfinished"\|<translation></translation>\|<translation/>' "$ts"; then
      echo "${program}_fa.ts: texts without a finished Persian translation:" >&2
      grep -B2 'type="unfinished"' "$ts" | grep '<source>' >&2 || true
      status=1
    fi
  fi
done
exit $status
