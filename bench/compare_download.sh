#!/usr/bin/env bash
# The verified download (SHA-256 checked) of a 1 GiB file beside
# `curl -o f && openssl dgst -sha256 f`, from a local nginx and from the
# devserver, alternating ours and the anchor; prints min, median and the
# ratio anchor / ours (above 1: ours is faster) and the load average.
#
# Usage: bench/compare_download.sh [BUILD_DIR]   (build/ by default; built
# here when the program is missing)
# Environment: BM_DOWNLOAD_BYTES (1 GiB), BM_DOWNLOAD_ROUNDS (5),
# BM_DOWNLOAD_DIR (where the files go; a disk folder, not tmpfs, to count
# the flush).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
program=$build/bench/download_compare_bench

if [[ ! -x "$program" ]]; then
  ninja -C "$build" -j"${BM_JOBS:-6}" download_compare_bench
fi

export BM_DOWNLOAD_BYTES=${BM_DOWNLOAD_BYTES:-1073741824}
export BM_DOWNLOAD_ROUNDS=${BM_DOWNLOAD_ROUNDS:-5}
cleanup=""
if [[ -z "${BM_DOWNLOAD_DIR:-}" ]]; then
  BM_DOWNLOAD_DIR=$(mktemp -d "$build/download-compare-XXXXXX")
  cleanup=$BM_DOWNLOAD_DIR
  export BM_DOWNLOAD_DIR
fi
trap '[[ -n "$cleanup" ]] && rm -rf "$cleanup"' EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
BM_SOURCE_DIR=$root "$program"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
