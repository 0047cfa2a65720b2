#!/usr/bin/env bash
# A PUT of 1 GiB (BM_PUT_MIB to change it) through the local WebDAV drive
# (bench/webdav_serve_bench.cpp over a devserver): the peak resident memory
# of the drive's process above its idle size while the PUT runs (the peak is
# reset just before it), the time, and whether the bytes read back through
# the drive equal the ones sent.
#
# Run it under the shared lock: flock /tmp/bm-heavy.lock bench/put_memory.sh
# Usage: bench/put_memory.sh [BUILD_DIR]   (build/ by default)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
serve=$build/bench/webdav_serve_bench
mib=${BM_PUT_MIB:-1024}
[[ -x "$serve" ]] || ninja -C "$build" -j3 webdav_serve_bench

work=$(mktemp -d /tmp/bm-putmem-XXXXXX)
serve_in=""
cleanup() {
  if [[ -n "$serve_in" ]]; then
    eval "exec $serve_in>&-"
    for _ in $(seq 100); do kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/big.put"
sent_sum=$(sha256sum <"$work/big.put" | cut -d' ' -f1)

coproc SERVE { BM_SOURCE_DIR=$root exec "$serve" 2>"$work/serve.log"; }
serve_pid=$SERVE_PID
serve_in=${SERVE[1]}
read -r drive_url drive_password <&"${SERVE[0]}"
auth="brimsel:$drive_password"
target="${drive_url}%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B/put-memory.bin"

kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$serve_pid/status"; }
sleep 1
idle=$(kib VmRSS)
echo 5 >"/proc/$serve_pid/clear_refs"  # the peak starts again from here
t0=$(date +%s.%N)
code=$(curl -s -o /dev/null --basic -u "$auth" -T "$work/big.put" -w '%{http_code}' "$target")
t1=$(date +%s.%N)
peak=$(kib VmHWM)
back_sum=$(curl -s --basic -u "$auth" "$target" | sha256sum | cut -d' ' -f1)
same=no
[[ "$sent_sum" == "$back_sum" ]] && same=yes
awk -v mib="$mib" -v code="$code" -v idle="$idle" -v peak="$peak" -v t0="$t0" -v t1="$t1" \
  -v same="$same" 'BEGIN {
    printf "PUT %d MiB: status %s, %.1f s; drive process idle %.1f MiB, peak %.1f MiB (+%.1f MiB); bytes read back equal: %s\n",
      mib, code, t1 - t0, idle / 1024, peak / 1024, (peak - idle) / 1024, same }'
