#!/usr/bin/env python3
"""Start-up time of Quorvex next to WebKitGTK's own MiniBrowser showing a trivial file:// page.
Prints figures; never fails on a slow machine. Run inside an X display, e.g.
    tests/under_x.sh python3 bench/startup.py build/test/quorvex-e2e
Quorvex: milliseconds from process start to the page's script having run (quorvex-e2e --timing).
MiniBrowser: milliseconds from launch to the trivial page's script reaching a loopback listener."""
import glob
import http.server
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUNS = int(os.environ.get("RUNS", "7"))
here = os.path.dirname(os.path.abspath(__file__))


def quorvex_times(runner):
    scenario = os.path.join(tempfile.mkdtemp(), "noop.js")
    with open(scenario, "w") as f:
        f.write("// nothing: only the start-up time is of interest\n")
    times = []
    for _ in range(RUNS):
        out = subprocess.run([runner, "--timing", scenario], capture_output=True, text=True,
                             timeout=60).stdout
        for line in out.splitlines():
            if line.startswith("startup_ms="):
                times.append(float(line.split("=")[1]))
    return times


def minibrowser_times():
    candidates = glob.glob("/usr/lib/*/webkitgtk-6.0/MiniBrowser")
    if not candidates:
        return []
    arrived = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            arrived.set()
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page = os.path.join(tempfile.mkdtemp(), "trivial.html")
    with open(page, "w") as f:
        f.write("<!doctype html><title>t</title><p>trivial</p><script>fetch('http://127.0.0.1:%d/"
                "mark')</script>" % server.server_port)
    times = []
    for _ in range(RUNS):
        arrived.clear()
        start = time.monotonic()
        proc = subprocess.Popen([candidates[0], "file://" + page], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        if arrived.wait(30):
            times.append((time.monotonic() - start) * 1000)
        proc.kill()
        proc.wait()
    server.shutdown()
    return times


def main():
    runner = sys.argv[1] if len(sys.argv) > 1 else "build/test/quorvex-e2e"
    q = quorvex_times(runner)
    m = minibrowser_times()
    if q:
        print("quorvex startup_ms median=%.0f min=%.0f runs=%d" % (statistics.median(q), min(q), len(q)))
    if m:
        print("MiniBrowser trivial page ms median=%.0f min=%.0f runs=%d" % (statistics.median(m), min(m), len(m)))
    if q and m:
        print("ratio quorvex/MiniBrowser = %.2f" % (statistics.median(q) / statistics.median(m)))


if __name__ == "__main__":
    main()
