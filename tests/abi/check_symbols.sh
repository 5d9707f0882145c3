#!/bin/sh
# Compares the names that the public header declares (lines beginning with
# KEL_API or KEL_VAR) with the dynamic symbols that the library defines.
# Prints the differences and fails on any.
set -eu
header=$1
library=$2
tmp=${TMPDIR:-/tmp}/kelos2-symbols.$$
trap 'rm -f "$tmp".*' EXIT

grep -E '^KEL_(API|VAR) ' "$header" \
  | sed -E 's/\(.*//; s/\[.*//; s/;.*//; s/\*/ /g' \
  | awk '{print $NF}' | sort -u > "$tmp.declared"

# AddressSanitizer adds one __odr_asan.NAME marker per exported variable.
nm -D --defined-only "$library" | awk '{print $NF}' \
  | grep -vE '^(_init|_fini|_edata|_end|__bss_start|__odr_asan\..*)$' | sed 's/@.*//' | sort -u > "$tmp.exported"

status=0
missing=$(comm -23 "$tmp.declared" "$tmp.exported")
extra=$(comm -13 "$tmp.declared" "$tmp.exported")
if [ -n "$missing" ]; then echo "declared but not exported:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported but not declared:"; echo "$extra"; status=1; fi
echo "$(wc -l < "$tmp.declared") names declared, $(wc -l < "$tmp.exported") exported"
exit $status
