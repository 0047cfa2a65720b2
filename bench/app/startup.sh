#!/usr/bin/env bash
# Start-up figures of the app shell: milliseconds from exec to the first frame
# and to the first status, offscreen (software) and under xvfb-run (GL), over
# the fake core and the real one; median of BM_RUNS runs (9).
#   bash bench/app/startup.sh [build dir]
set -euo pipefail
build=${1:-build}
probe=$build/bench/app/app_startup_probe
runs=${BM_RUNS:-9}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime DBUS_SESSION_BUS_ADDRESS=disabled: NO_COLOR=1

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {
  local label=$1; shift
  : >"$tmp/out"
  for _ in $(seq "$runs"); do "$@" 2>/dev/null | grep first_frame_ms >>"$tmp/out"; done
  printf '%-34s first frame %7s ms   first status %7s ms\n' "$label" \
    "$(awk '{print $2}' "$tmp/out" | median)" "$(awk '{print $4}' "$tmp/out" | median)"
}

for core in fake real; do
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software measure "offscreen, $core core" "$probe" "$core"
  measure "xvfb-run (GL), $core core" xvfb-run -a "$probe" "$core"
done
