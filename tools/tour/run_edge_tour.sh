#!/usr/bin/env bash
# Two hard moments of the Files tab on the real app, the real core and the
# devserver under Xvfb, shot as a user sees them (build/edge-tour/NN-LANG-step.png):
#   - the first listing of "Документы" is held 8 s by the server; meanwhile
#     another device adds a folder there, and the user goes back and opens
#     "Документы" again: the newer listing stays when the held one arrives;
#   - "Save to device" of report.bin over an earlier copy in Downloads/Brimsel
#     on a full disk (Downloads is a 64 KiB tmpfs): the earlier copy stays and
#     the message says the disk is full. Mounting needs root; without it this
#     part is left out and says so.
# It needs the build of scripts/run (bm_core_ffi, bmcall, brimsel_tour).
#
#   bash tools/tour/run_edge_tour.sh [LANG...]     (ru en by default)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$root/build/edge-tour
bmcall=$root/build/tools/bmcall/bmcall
core=$root/build/ffi/libbm_core_ffi.so
tour=$root/build/bundle/bin/brimsel_tour
for program in "$bmcall" "$core" "$tour"; do
  [[ -e $program ]] || { echo "missing $program: build it first (scripts/run)" >&2; exit 1; }
done
langs=("$@")
[[ ${#langs[@]} -gt 0 ]] || langs=(ru en)

work=$(mktemp -d)
server_pid=""
mounted=()
cleanup() {
  local folder
  for folder in "${mounted[@]}"; do umount -l "$folder" 2>/dev/null || true; done
  if [[ -n $server_pid ]]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$out"
mkdir -p "$out"
python3 "$root/tools/devserver" >"$work/devserver.out" 2>"$out/devserver.err" </dev/null &
server_pid=$!
for _ in $(seq 1 200); do
  if [[ -s $work/devserver.out ]] && head -n 1 "$work/devserver.out" | grep -q '}'; then break; fi
  kill -0 "$server_pid" 2>/dev/null || { cat "$out/devserver.err" >&2; exit 1; }
  sleep 0.1
done
port=$(head -n 1 "$work/devserver.out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["http"])')
server=http://127.0.0.1:$port

# Another device: once the app's listing of the folder $1 is under way, a
# folder named $2 is made in it through a session of its own.
other_device() {
  python3 - "$port" "$1" "$2" <<'PY'
import json, os, sys, time, types, urllib.request
sys.path.insert(0, os.path.join(os.environ["BM_ROOT"], "tools", "devserver"))
from fixture import Client
port, folder, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
wanted = "/api/client/v1/nodes/%s/children" % folder
control = "http://127.0.0.1:%d/_control/requests" % port
opener.open(urllib.request.Request(control, method="DELETE"))  # the listings before the app's
for _ in range(600):  # at most 60 s
    log = json.load(opener.open(control))["requests"]
    if any(entry.get("method") == "GET" and entry.get("target", "").split("?")[0] == wanted for entry in log):
        break
    time.sleep(0.1)
else:
    sys.exit("the app never listed the folder")
api = Client(types.SimpleNamespace(http_port=port))
api.sign_in("user", "password")
status, _, answer = api.call("POST", "/nodes", {"parent_id": folder, "name": name})
print("another device made %s: %s" % (name, status))
api.close()
PY
}

failed=0
for lang in "${langs[@]}"; do
  base=$work/$lang
  export HOME=$base/home XDG_DATA_HOME=$base/share XDG_CONFIG_HOME=$base/config
  export XDG_RUNTIME_DIR=$base/runtime LANGUAGE=$lang BM_ROOT=$root
  export DBUS_SESSION_BUS_ADDRESS=disabled: QT_QUICK_CONTROLS_STYLE=Material NO_COLOR=1
  if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  mkdir -p "$base" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  read -r _ docs _ < <(python3 "$root/tools/tour/demo_drive.py" "$port" "$base/made" "$lang" "$HOME")
  export BM_TOUR_NAMES=$base/made/names.json
  app_root=$XDG_DATA_HOME/ru.hesparo/brimsel
  key_dir=$XDG_CONFIG_HOME/ru.hesparo/brimsel
  mkdir -p "$app_root" "$key_dir"
  master_key=$(openssl rand -base64 32)
  (umask 077 && printf '{"bm_master_key":"%s"}' "$master_key" >"$key_dir/keys.json")
  # The file to save: report.bin, 40,800 bytes, in "Документы".
  head -c 40800 /dev/urandom >"$base/report.bin"
  printf '%s\n' "{\"cmd\":\"add_storage\",\"server\":\"$server\"}" \
    '{"cmd":"login_password","login":"user","password":"password"}' \
    "{\"cmd\":\"set_ui_language\",\"language\":\"$lang\"}" \
    "{\"cmd\":\"upload_file\",\"path\":\"$base/report.bin\",\"parent_id\":\"$docs\"}" |
    "$bmcall" "$core" "$app_root" default "$master_key" >"$base/signin.jsonl" 2>&1
  if [[ $(grep -c '^{"ok":true' "$base/signin.jsonl") -lt 5 ]]; then
    echo "signing in or uploading failed:" >&2
    cat "$base/signin.jsonl" >&2
    exit 1
  fi

  # Downloads on a small disk, with an earlier report.bin that fills it.
  downloads=$HOME/Downloads
  mkdir -p "$downloads"
  steps=$base/steps.json
  save=1
  if mount -t tmpfs -o size=64k tmpfs "$downloads" 2>"$base/mount.err"; then
    mounted+=("$downloads")
    mkdir -p "$downloads/Brimsel"
    head -c 40800 /dev/zero | tr '\0' 'o' >"$downloads/Brimsel/report.bin"
    sha256sum "$downloads/Brimsel/report.bin" >"$base/earlier.sha256"
  else
    save=0
    echo "  ($lang) Downloads is no small disk, the save is left out: $(cat "$base/mount.err")"
  fi
  python3 - "$docs" "$save" "$steps" <<'PY'
import json, sys
docs, save, path = sys.argv[1], sys.argv[2] == "1", sys.argv[3]
held = {"path": "/api/client/v1/nodes/%s/children" % docs, "method": "GET", "pass": True, "delay_ms": 8000}
steps = [
    {"name": "edge-files-root", "until": "place-personal", "ms": 800, "shot": False},
    {"name": "edge-my-drive", "do": [{"click": "place-personal"}], "body": "items", "ms": 500, "shot": False},
    {"name": "edge-listing-held", "do": [{"control": ["script", held]}, {"tapNode": "{Документы}"}], "ms": 1500},
    {"name": "edge-back", "do": [{"back": True}], "body": "items", "ms": 500, "shot": False},
    {"name": "edge-listed-again", "do": [{"tapNode": "{Документы}"}], "body": "items", "ms": 800},
    {"name": "edge-after-the-late-answer", "ms": 9000},
    {"name": "edge-back-again", "do": [{"back": True}], "body": "items", "ms": 500, "shot": False},
    {"name": "edge-in-again", "do": [{"tapNode": "{Документы}"}], "body": "items", "ms": 1500},
]
if save:
    steps += [
        {"name": "edge-item-sheet", "do": [{"more": "report.bin"}], "until": "entry-save", "ms": 600, "shot": False},
        {"name": "edge-save-on-a-full-disk", "do": [{"click": "entry-save"}], "ms": 2500},
    ]
json.dump({"steps": steps}, open(path, "w"), ensure_ascii=False)
PY
  other_device "$docs" "$([[ $lang == ru ]] && echo 'С телефона' || echo 'From the phone')" >"$base/other.log" 2>&1 &
  other=$!
  log=$out/tour-$lang.log
  if BM_TOUR_DIR=$out BM_TOUR_SERVER=$server BM_TOUR_LANG=$lang \
    BM_TOUR_FIRST=$(($(find "$out" -maxdepth 1 -name "[0-9]*-$lang-*.png" | wc -l) + 1)) \
    xvfb-run -a -s "-screen 0 640x800x24" "$tour" "$steps" >"$log" 2>&1; then
    grep -E '^ *shot' "$log" | sed 's/^ */  /' || true
  else
    echo "  the tour ($lang) did not see every screen: $log" >&2
    failed=1
  fi
  wait "$other" || failed=1
  sed 's/^/  /' "$base/other.log"
  if [[ $save -eq 1 ]]; then
    if sha256sum -c --quiet "$base/earlier.sha256"; then
      echo "  ($lang) the earlier report.bin is whole; Downloads/Brimsel holds: $(ls -A "$downloads/Brimsel" | tr '\n' ' ')"
    else
      echo "  ($lang) the earlier report.bin was replaced: $(stat -c %s "$downloads/Brimsel/report.bin") bytes" >&2
      failed=1
    fi
  fi
done
exit "$failed"
