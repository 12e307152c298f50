#!/usr/bin/env bash
# Floods the loopback relay of the real app with 200 connections at once (silent ones, junk, a
# POST, a request without the token, a head that never ends) while media_flood_scenario.js checks
# that the page keeps working and that a video plays afterwards.
#   media_flood.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"

start_scenario "$here/media_flood_scenario.js"
wait_for_log relay-port
port=$(grep '^log: relay-port' "$out" | awk '{print $3}')
[[ -n "$port" ]] || { cat "$out"; echo "media_flood: the scenario never reached the flood"; exit 1; }

python3 - "$port" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
junk = [b"", b"\x00\xff garbage\r\n\r\n", b"POST /x HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port,
        b"GET /%%2Fetc%%2Fpasswd HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port, b"GET / HTTP/1.1\r\n"]
sockets = []
for i in range(200):
    s = socket.socket()
    s.settimeout(2)
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(junk[i % len(junk)])
    except OSError:
        pass
    sockets.append(s)
# Hold them for a while, then see what came back: refusals, closes, or nothing at all.
time.sleep(2)
served = 0
for s in sockets:
    try:
        if s.recv(65536, socket.MSG_DONTWAIT).startswith(b"HTTP/1.1 2"):
            served += 1
    except OSError:
        pass
for s in sockets:
    s.close()
print(f"media_flood: 200 connections, {served} answered with a success status")
sys.exit(1 if served else 0)
PY
flood=$?
finish_scenario
status=$?
(( flood == 0 )) || exit 1
exit $status
