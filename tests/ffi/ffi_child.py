"""Runs a list of steps against the core library in a process of its own.

    python3 ffi_child.py LIBRARY RESULTS STEPS_JSON

The library keeps process-wide state (runtime, logger, instance registry),
so every scenario gets a fresh process.  The library writes its log to file
descriptor 1, so this script writes nothing there: each step's reply goes as
one JSON line to the RESULTS file, flushed at once.

A step is {"op": "start" | "start_light", "args": [root, instance, key]},
{"op": "call", "req": R}, {"op": "free_null"} or {"op": "sleep", "ms": N}.
Each text argument is a JSON string, null for a NULL pointer, or
{"hex": "..."} for raw bytes.
"""

import ctypes
import json
import sys
import time


def c_text(value):
    if value is None:
        return None
    if isinstance(value, dict):
        return bytes.fromhex(value["hex"]) + b"\0"
    return value.encode("utf-8") + b"\0"


def main():
    lib = ctypes.CDLL(sys.argv[1])
    for name in ("bm_start", "bm_start_light"):
        fn = getattr(lib, name)
        fn.restype = ctypes.c_void_p
        fn.argtypes = [ctypes.c_char_p] * 3
    lib.bm_call.restype = ctypes.c_void_p
    lib.bm_call.argtypes = [ctypes.c_char_p]
    lib.bm_free.restype = None
    lib.bm_free.argtypes = [ctypes.c_void_p]

    with open(sys.argv[2], "w", encoding="utf-8") as out:
        for step in json.loads(sys.argv[3]):
            op = step["op"]
            if op == "sleep":
                time.sleep(step["ms"] / 1000.0)
                continue
            if op == "free_null":
                lib.bm_free(None)
                reply = None
            else:
                if op == "call":
                    ptr = lib.bm_call(c_text(step["req"]))
                else:
                    ptr = getattr(lib, "bm_" + op)(*[c_text(a) for a in step["args"]])
                t = time.monotonic()
                # The raw bytes, so a test sees exactly what came back.
                reply = ctypes.string_at(ptr).decode("utf-8") if ptr else None
                lib.bm_free(ptr)
            out.write(json.dumps({"reply": reply, "t": time.monotonic() if op == "free_null" else t}) + "\n")
            out.flush()


if __name__ == "__main__":
    main()
