#!/usr/bin/env bash
# Checks a downloaded release of the suite: the release list's signature
# against the update key, then the SHA-256 of each file against the list.
#
#   scripts/windows/verify-release.sh --key KEY.pem LIST [FILE...]
#
# KEY.pem is the update key's public half, as the project publishes it. LIST is
# varnel-<version>-SHA256SUMS, with LIST.sig beside it. With FILEs, each must be
# named in the list and match it (a user checking the setup program they
# downloaded); without, every file the list names must be present beside LIST
# and match. Exit status 0 only when all of that holds: an unsigned list, a
# signature by another key, a file the list does not name, or a mismatch fails.
set -euo pipefail

say() { echo "verify-release.sh: $*" >&2; }
usage() { echo "usage: $0 --key KEY.pem LIST [FILE...]" >&2; exit 2; }

key=
[ "${1:-}" = --key ] && [ $# -ge 3 ] || usage
key=$2
list=$3
shift 3
[ -f "$key" ] || { say "no key file $key"; exit 2; }
[ -f "$list" ] || { say "no release list $list"; exit 2; }
if [ ! -f "$list.sig" ]; then
  say "FAILED: $list has no signature ($list.sig); an unsigned list proves nothing"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! base64 -d "$list.sig" >"$work/signature" 2>/dev/null ||
  ! openssl pkeyutl -verify -pubin -inkey "$key" -rawin -in "$list" -sigfile "$work/signature" >/dev/null 2>&1; then
  say "FAILED: the signature of $list is not the update key's"
  exit 1
fi
say "the release list is signed by the update key"

if [ $# -eq 0 ]; then
  (cd "$(dirname "$list")" && sha256sum --check --strict --quiet "$(basename "$list")") ||
    { say "FAILED: files do not match the release list"; exit 1; }
  say "all $(wc -l <"$list") files match"
  exit 0
fi

status=0
for file in "$@"; do
  name=$(basename "$file")
  # Names are compared whole: the list is sha256sum's "<hash>  <name>".
  expected=$(awk -v name="$name" 'substr($0, 67) == name { print substr($0, 1, 64) }' "$list")
  if [ -z "$expected" ]; then
    say "FAILED: $name is not in the release list"
    status=1
    continue
  fi
  actual=$(sha256sum "$file" | cut -c1-64)
  if [ "$actual" != "$expected" ]; then
    say "FAILED: $name does not match the release list"
    status=1
  else
    say "$name: OK"
  fi
done
exit $status
