#!/usr/bin/env bash
# The local WebDAV drive (bench/webdav_serve_bench.cpp over a devserver)
# beside Apache mod_dav_fs and nginx (with its dav_ext module) serving the
# same content from a local folder, all started here on loopback ports, in
# one run. In every row the servers take turns round by round, and each row
# prints the load average beside its figures (read the ratios: the machine
# may be shared):
#
#   P8   GET of a 64 MiB file with curl and Basic (the drive's copy in the
#        encrypted cache, filled by one untimed GET first): MB/s, and the
#        CPU time curl itself spent on each GET (the client is often the
#        bound at these rates);
#   P9   PROPFIND depth 1 (allprop) of a folder of 10,000 files, the listing
#        warm (one untimed PROPFIND first): milliseconds;
#   P10  PUT of 1,000 files of 4 KiB in one curl (-T "dR-[0000-0999].bin")
#        into a folder of 5,000 files and more, fresh names every round,
#        beside the devserver's own loop of the same 1,000 uploads
#        (bench/devserver_upload_loop.py: the three calls of each upload and
#        nothing else, after one listing of the folder timed apart, which
#        the drive reads once a round for its name check), the two taking
#        turns at going first; the ratios drive / loop and drive / (listing
#        x the listings the drive read that round + loop) per round, with the CPU seconds of the drive's process
#        and of the devserver apart, and Apache and nginx beside;
#   wrk  64 connections for 10 s against the drive: OPTIONS with the right
#        Basic credentials, and without credentials (401).
#
# Figures are "median [min-max]" of the rounds.
# Run it under the shared lock: flock /tmp/bm-heavy.lock bench/compare_webdav.sh
# Usage: bench/compare_webdav.sh [BUILD_DIR]   (build/ by default)
# Environment: BM_WEBDAV_ROUNDS (5; P10 runs at least 5), BM_WEBDAV_ONLY
# (rows to run, as "p8,p9"; all by default).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
serve=$build/bench/webdav_serve_bench
rounds=${BM_WEBDAV_ROUNDS:-5}
put_rounds=$((rounds < 5 ? 5 : rounds))
only=${BM_WEBDAV_ONLY:-p8,p9,p10,wrk}
only=${only,,}  # P10 as well as p10
wants() { [[ ",$only," == *",$1,"* ]]; }
[[ -x "$serve" ]] || ninja -C "$build" -j3 webdav_serve_bench

work=$(mktemp -d /tmp/bm-webdav-XXXXXX)
pids=()
serve_in=""
cleanup() {
  # The drive's program ends (and stops its devserver) when its input closes.
  if [[ -n "$serve_in" ]]; then
    eval "exec $serve_in>&-"
    for _ in $(seq 50); do kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -f $work/apache/httpd.pid ]] && kill "$(cat "$work/apache/httpd.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# "median [min-max]" of the numbers in a file, one a line.
stats() { sort -g "$1" | awk '{a[NR]=$1} END {printf "%s [%s-%s]", a[int((NR+1)/2)], a[1], a[NR]}'; }
load() { echo "(load $(cut -d' ' -f1-3 /proc/loadavg))"; }
# The round-by-round ratios a / b of two files of figures.
ratios() { paste "$1" "$2" | awk '{printf "%.2f\n", $2 ? $1 / $2 : 0}'; }
cpu_s() { awk '{print ($14+$15)/100}' "/proc/$1/stat"; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a - b}'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- the content, the same for every server ---------------------------------
mkdir -p "$work/www/wide" "$work/www/five" "$work/put" "$work/apache" "$work/nginx"
python3 - "$work" "$put_rounds" <<'EOF'
import os, sys
work = sys.argv[1]
pattern = bytes(range(251))
size = 64 * 1024 * 1024
with open(os.path.join(work, "www/big.bin"), "wb") as f:
    f.write((pattern * (size // 251 + 1))[:size])
for folder, count in (("wide", 10000), ("five", 5000)):
    width = len(str(count))
    for i in range(count):
        name = "item-%0*d" % (width, i + 1)
        with open(os.path.join(work, "www", folder, name + ".txt"), "w") as f:
            f.write(name)
one = os.path.join(work, "put", "block.bin")
with open(one, "wb") as f:
    f.write(os.urandom(4096))
for r in range(1, int(sys.argv[2]) + 1):
    for i in range(1000):
        os.link(one, os.path.join(work, "put", "d%d-%04d.bin" % (r, i)))
EOF
chmod -R a+rwX "$work"
htpasswd -bc "$work/apache/htpasswd" bench bench 2>/dev/null

# --- the drive -----------------------------------------------------------------
coproc SERVE { BM_SOURCE_DIR=$root exec "$serve" 2>"$work/serve.log"; }
serve_pid=$SERVE_PID
serve_in=${SERVE[1]}
if ! read -r drive_url drive_password <&"${SERVE[0]}"; then
  echo "the drive did not start:" >&2
  tail -5 "$work/serve.log" >&2
  exit 1
fi
# (a drive built before the devserver's loop existed prints no second line)
read -r -t 10 api_base api_token five_id <&"${SERVE[0]}" || api_base=""
dev_pid=$(pgrep -P "$serve_pid" python3 | head -1)
drive_auth="brimsel:$drive_password"
storage1="${drive_url}%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B"
storage2="${drive_url}Bench"

# --- Apache mod_dav_fs -----------------------------------------------------------
aport=$(free_port)
mods=/usr/lib/apache2/modules
cat >"$work/apache/httpd.conf" <<EOF
ServerRoot $work/apache
ServerName 127.0.0.1
Listen 127.0.0.1:$aport
PidFile $work/apache/httpd.pid
ErrorLog $work/apache/error.log
User nobody
Group nogroup
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authn_core_module $mods/mod_authn_core.so
LoadModule authn_file_module $mods/mod_authn_file.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authz_user_module $mods/mod_authz_user.so
LoadModule auth_basic_module $mods/mod_auth_basic.so
LoadModule dav_module $mods/mod_dav.so
LoadModule dav_fs_module $mods/mod_dav_fs.so
DocumentRoot $work/www
DAVLockDB $work/apache/DavLock
EnableSendfile On
<Directory $work/www>
  Dav On
  AuthType Basic
  AuthName "bench"
  AuthUserFile $work/apache/htpasswd
  Require valid-user
</Directory>
EOF
/usr/sbin/apache2 -f "$work/apache/httpd.conf" -k start
apache_url="http://127.0.0.1:$aport/"

# --- nginx ---------------------------------------------------------------------
nport=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;
events {}
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    auth_basic "bench";
    auth_basic_user_file $work/apache/htpasswd;
    dav_methods PUT DELETE MKCOL COPY MOVE;
    dav_ext_methods PROPFIND OPTIONS;
    client_max_body_size 0;
  }
}
EOF
nginx -c "$work/nginx/nginx.conf" &
pids+=($!)
nginx_url="http://127.0.0.1:$nport/"
for _ in $(seq 50); do
  curl -s -o /dev/null -u bench:bench "$apache_url" && curl -s -o /dev/null "$nginx_url" && break
  sleep 0.1
done

# --- P8 --------------------------------------------------------------------------
if wants p8; then
  # MB/s of one GET, into $3, and the CPU milliseconds curl itself spent on
  # it (its start included), into $3.curl: at these rates the client is
  # often the bound, so a server's figure means most beside its client's.
  get_mbps() {
    python3 - "$1" "$2" "$3" <<'PY'
import resource, subprocess, sys
auth, url, out = sys.argv[1:4]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
speed = subprocess.run(["curl", "-s", "-o", "/dev/null", "--basic", "-u", auth,
                        "-w", "%{speed_download}", url], capture_output=True, text=True).stdout
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
with open(out, "a") as f:
    f.write("%.0f\n" % (float(speed or 0) / 1e6))
with open(out + ".curl", "a") as f:
    f.write("%.1f\n" % cpu)
PY
  }
  get_mbps "$drive_auth" "$storage1/big.bin" "$work/p8.fill"  # fills the cache
  for f in drive apache nginx; do : >"$work/p8.$f"; : >"$work/p8.$f.curl"; done
  for _ in $(seq "$rounds"); do
    get_mbps "$drive_auth" "$storage1/big.bin" "$work/p8.drive"
    get_mbps bench:bench "${apache_url}big.bin" "$work/p8.apache"
    get_mbps bench:bench "${nginx_url}big.bin" "$work/p8.nginx"
  done
  ratios "$work/p8.drive" "$work/p8.apache" >"$work/p8.ratio"
  echo "P8  GET 64 MiB, MB/s ($rounds rounds): drive $(stats "$work/p8.drive")" \
    "apache $(stats "$work/p8.apache") nginx $(stats "$work/p8.nginx");" \
    "drive/apache $(stats "$work/p8.ratio"); curl's CPU ms per GET: drive" \
    "$(stats "$work/p8.drive.curl") apache $(stats "$work/p8.apache.curl")" \
    "nginx $(stats "$work/p8.nginx.curl") $(load)"
fi

# --- P9 --------------------------------------------------------------------------
if wants p9; then
  allprop='<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:allprop/></D:propfind>'
  propfind_ms() {
    curl -s -o "$work/propfind.$3" --basic -u "$1" -X PROPFIND -H 'Depth: 1' \
      -H 'Content-Type: application/xml' --data "$allprop" -w '%{time_total}\n' "$2" |
      awk '{printf "%.1f\n", $1*1000}'
  }
  # The listings, cold.
  propfind_ms "$drive_auth" "$storage1/wide/" drive >/dev/null
  propfind_ms bench:bench "${apache_url}wide/" apache >/dev/null
  propfind_ms bench:bench "${nginx_url}wide/" nginx >/dev/null
  : >"$work/p9.drive"; : >"$work/p9.apache"; : >"$work/p9.nginx"
  for _ in $(seq "$rounds"); do
    propfind_ms "$drive_auth" "$storage1/wide/" drive >>"$work/p9.drive"
    propfind_ms bench:bench "${apache_url}wide/" apache >>"$work/p9.apache"
    propfind_ms bench:bench "${nginx_url}wide/" nginx >>"$work/p9.nginx"
  done
  count() { grep -o '<[A-Za-z0-9]*:response[ >]' "$work/propfind.$1" | wc -l; }
  ratios "$work/p9.drive" "$work/p9.nginx" >"$work/p9.ratio"
  echo "P9  PROPFIND depth 1 of 10,000, warm, ms ($rounds rounds): drive $(stats "$work/p9.drive")" \
    "apache $(stats "$work/p9.apache") nginx $(stats "$work/p9.nginx"); drive/nginx" \
    "$(stats "$work/p9.ratio") (responses: drive $(count drive) apache $(count apache)" \
    "nginx $(count nginx)) $(load)"
fi

# --- P10 -------------------------------------------------------------------------
if wants p10; then
  # One curl of 1,000 PUTs of round $3's names to server $4; prints the
  # seconds it took.
  put_all() {
    local t0 t1
    t0=$(date +%s.%N)
    (cd "$work/put" && curl -s -o /dev/null --basic -u "$1" -T "d$3-[0000-0999].bin" \
      -w '%{http_code}\n' "$2") >>"$work/put.codes.$4"
    t1=$(date +%s.%N)
    minus "$t1" "$t0"
    echo
  }
  : >"$work/put.codes.drive"; : >"$work/put.codes.apache"; : >"$work/put.codes.nginx"
  for f in drive loop list apache nginx drive.cpu drive.dev drive.lists loop.dev; do : >"$work/p10.$f"; done
  control=${api_base%/api/client/v1}/_control
  # How many times the devserver's request log shows the folder's listing
  # read from its first page.
  listings() {
    curl -s "$control/requests" | python3 -c '
import json, sys
target = "/nodes/%s/children" % sys.argv[1]
log = json.load(sys.stdin)["requests"]
print(sum(1 for e in log if target in e["target"] and "cursor=" not in e["target"]))' "$five_id"
  }
  # The drive's 1,000 PUTs of round $1, with the CPU of both processes and
  # the listings of the folder its name checks read (one each time the cached
  # listing is older than the listing rule allows).
  drive_round() {
    local dev0 dev1 serve0 serve1
    [[ -n "$api_base" ]] && curl -s -X DELETE "$control/requests" >/dev/null
    dev0=$(cpu_s "$dev_pid"); serve0=$(cpu_s "$serve_pid")
    put_all "$drive_auth" "$storage2/five/" "$1" drive >>"$work/p10.drive"
    dev1=$(cpu_s "$dev_pid"); serve1=$(cpu_s "$serve_pid")
    { minus "$serve1" "$serve0"; echo; } >>"$work/p10.drive.cpu"
    { minus "$dev1" "$dev0"; echo; } >>"$work/p10.drive.dev"
    if [[ -n "$api_base" ]]; then listings >>"$work/p10.drive.lists"; else echo 1 >>"$work/p10.drive.lists"; fi
  }
  # The devserver's own loop of round $1, with its CPU.
  loop_round() {
    local dev0 dev1
    dev0=$(cpu_s "$dev_pid")
    if [[ -n "$api_base" ]]; then
      python3 "$root/bench/devserver_upload_loop.py" "$api_base" "$api_token" "$five_id" "l$1-" \
        1000 "$work/put/block.bin" >"$work/p10.one"
    else
      echo 0 0 >"$work/p10.one"
    fi
    awk '{print $2}' "$work/p10.one" >>"$work/p10.loop"
    awk '{print $1}' "$work/p10.one" >>"$work/p10.list"
    dev1=$(cpu_s "$dev_pid")
    { minus "$dev1" "$dev0"; echo; } >>"$work/p10.loop.dev"
  }
  for r in $(seq "$put_rounds"); do
    # Both fill the same folder, and the devserver's cost of an upload grows
    # with the folder: the two take turns at going first.
    if ((r % 2)); then
      drive_round "$r"; loop_round "$r"
    else
      loop_round "$r"; drive_round "$r"
    fi
    put_all bench:bench "${apache_url}five/" "$r" apache >>"$work/p10.apache"
    put_all bench:bench "${nginx_url}five/" "$r" nginx >>"$work/p10.nginx"
  done
  ratios "$work/p10.drive" "$work/p10.loop" >"$work/p10.ratio"
  # The devserver's own pace for the requests the drive made: the loop and
  # as many listings as the drive read.
  paste "$work/p10.loop" "$work/p10.list" "$work/p10.drive.lists" |
    awk '{printf "%.3f\n", $1 + $2 * $3}' >"$work/p10.itsown"
  ratios "$work/p10.drive" "$work/p10.itsown" >"$work/p10.ratio2"
  codes() { sort "$work/put.codes.$1" | uniq -c | tr -s ' \n' ' '; }
  echo "P10 PUT 1,000 x 4 KiB into 5,000+, s ($put_rounds rounds, fresh names): drive" \
    "$(stats "$work/p10.drive") (drive process CPU $(stats "$work/p10.drive.cpu")," \
    "devserver CPU $(stats "$work/p10.drive.dev")); devserver's own loop" \
    "$(stats "$work/p10.loop") after its listing of the folder $(stats "$work/p10.list")" \
    "(devserver CPU of both $(stats "$work/p10.loop.dev")); drive/loop $(stats "$work/p10.ratio");" \
    "the drive read the listing $(stats "$work/p10.drive.lists") times a round:" \
    "drive/(its listings + loop) $(stats "$work/p10.ratio2"); apache $(stats "$work/p10.apache")" \
    "nginx $(stats "$work/p10.nginx") (answers: drive$(codes drive)apache$(codes apache)nginx$(codes nginx)) $(load)"
fi

# --- wrk ---------------------------------------------------------------------------
if wants wrk; then
  echo 'wrk.method = "OPTIONS"' >"$work/options.lua"
  token=$(printf '%s' "$drive_auth" | base64 -w0)
  rps() { grep 'Requests/sec' | awk '{print $2}'; }
  ok_rps=$(wrk -t4 -c64 -d10s -s "$work/options.lua" -H "Authorization: Basic $token" "$drive_url" | rps)
  no_rps=$(wrk -t4 -c64 -d10s -s "$work/options.lua" "$drive_url" | rps)
  status=$(curl -s -o /dev/null -w '%{http_code}' -X OPTIONS "$drive_url")
  echo "wrk 64 connections 10 s, OPTIONS: right Basic $ok_rps req/s;" \
    "no credentials ($status) $no_rps req/s $(load)"
fi

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
