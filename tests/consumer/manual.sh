#!/bin/sh
# Each manual page given formats without a single warning (groff -ww, tbl
# for the tables). Exits 77 (skipped) only when groff is missing.
set -eu
if ! command -v groff >/dev/null 2>&1; then
  echo "skipped: groff is not installed (scripts/test installs it)"
  exit 77
fi
status=0
for page in "$@"; do
  if [ ! -f "$page" ]; then
    echo "no manual page $page" >&2
    status=1
    continue
  fi
  warnings=$(groff -t -ww -man -Tutf8 -z "$page" 2>&1) || status=1
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings" >&2
    status=1
  fi
done
exit $status
