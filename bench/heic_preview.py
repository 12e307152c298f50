#!/usr/bin/env python3
"""Time for a picked 4032 x 3024 photo to appear in the preview, as HEIC and as JPEG of the same
picture, in the same run. Prints figures; never fails on a slow machine. Run inside an X display:
    tests/under_x.sh python3 bench/heic_preview.py build/test/quorvex-e2e
The photo is made here: a gradient with Gaussian noise (ImageMagick), encoded as JPEG (quality 92,
ImageMagick) and as HEIC (quality 90, heif-enc). Every load is of a fresh copy under its own
name, so neither the host's cache of converted pictures nor the web view's cache answers it.
Time: from the click that picks the file to the picture decoded and a frame drawn with it.
Then the breakdown: the host's decoding and encoding of the HEIC, the transfer of each answer to
the page and the web view's decoding of it.
HEIC_BENCH_DIR=DIR keeps the photos there and reuses them on the next run.
SETTLE_MS=N picks the file N ms after the page mounted (default 0: at once, while the window's
first frames are still being drawn, which on a machine without a GPU takes a core away)."""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("ROUNDS", "4"))
SETTLE_MS = int(os.environ.get("SETTLE_MS", "0"))
W, H = 4032, 3024


def make_photos(folder):
    png = os.path.join(folder, "photo.png")
    jpg = os.path.join(folder, "photo.jpg")
    heic = os.path.join(folder, "photo.heic")
    if not os.path.exists(png):
        subprocess.run(["convert", "-size", f"{W}x{H}", "gradient:#c86432-#3264c8", "-attenuate",
                        "0.4", "+noise", "Gaussian", "-depth", "8", png], check=True)
    if not os.path.exists(jpg):
        subprocess.run(["convert", png, "-quality", "92", jpg], check=True)
    if not os.path.exists(heic):
        started = time.monotonic()
        subprocess.run(["heif-enc", "-q", "90", "-o", heic, png], check=True,
                       stdout=subprocess.DEVNULL)
        print(f"heif-enc took {time.monotonic() - started:.1f} s", flush=True)
    return jpg, heic


SCENARIO = r"""
const $ = (sel) => document.querySelector(sel);
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
await t.sleep(SETTLE_MS);
for (const [kind, path] of PICKS) {
  t.queueDialog("open", path);
  const url = HostBridge.convertFileSrc(path, "asset");
  const started = performance.now();
  $(".file-drop").click();
  const img = await t.waitFor(() => {
    const e = $("img.preview-media");
    return e && e.getAttribute("src") === url && e.complete && e.naturalWidth === W ? e : null;
  }, `${path} to load`, 50000);
  if (!img) break;
  await img.decode().catch(() => {});
  await frame();
  t.log(`figure ${kind} ${(performance.now() - started).toFixed(0)}`);
  // The breakdown: the same answer once more (the host's converted picture comes from its
  // cache), then the web view decoding it from memory.
  const fetched = performance.now();
  const body = await (await fetch(url)).blob();
  t.log(`transfer ${kind} ${(performance.now() - fetched).toFixed(0)} ${body.size}`);
  const probe = new Image();
  probe.src = URL.createObjectURL(body);
  const decoding = performance.now();
  await probe.decode().catch(() => {});
  t.log(`webdecode ${kind} ${(performance.now() - decoding).toFixed(0)}`);
}
"""


def print_breakdown(out, runner, heic):
    """Where the time goes: the host's decoding and encoding (heic_convert_runner, next to the
    E2E runner when the benchmarks are built), the transfer of each answer and the web view's
    decoding of it, as medians."""
    transfer = {"jpeg": [], "heic": []}
    sizes = {}
    for kind, ms, size in re.findall(r"transfer (\w+) (\d+) (\d+)", out):
        transfer[kind].append(int(ms))
        sizes[kind] = int(size)
    decode = {"jpeg": [], "heic": []}
    for kind, ms in re.findall(r"webdecode (\w+) (\d+)", out):
        decode[kind].append(int(ms))
    print("breakdown (medians):")
    host = os.path.join(os.path.dirname(runner), "heic_convert_runner")
    if os.path.exists(host):
        result = subprocess.run([host, heic], capture_output=True, text=True, timeout=300)
        print("  HEIC " + (result.stdout.strip() or result.stderr.strip()))
    else:
        print(f"  (no {host}: build the target heic_convert_runner for the host's share)")
    for kind in ("jpeg", "heic"):
        if transfer[kind] and decode[kind]:
            print(f"  {kind.upper():4} transfer of {sizes[kind] / 1048576:.1f} MiB "
                  f"{statistics.median(transfer[kind]):.0f} ms, web view decode "
                  f"{statistics.median(decode[kind]):.0f} ms")


def main():
    runner = os.path.abspath(sys.argv[1])
    keep = os.environ.get("HEIC_BENCH_DIR")
    folder = keep or tempfile.mkdtemp(prefix="heic-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        jpg, heic = make_photos(folder)
        print(f"photo {W} x {H}: JPEG {os.path.getsize(jpg) / 1048576:.1f} MiB, "
              f"HEIC {os.path.getsize(heic) / 1048576:.1f} MiB", flush=True)
        run_folder = tempfile.mkdtemp(prefix="heic-bench-run-")
        picks = []
        for i in range(ROUNDS):
            # Alternate the order, so that neither kind always goes first.
            order = [("jpeg", jpg), ("heic", heic)] if i % 2 == 0 else [("heic", heic), ("jpeg", jpg)]
            for kind, source in order:
                copy = os.path.join(run_folder, f"round{i}.{os.path.basename(source)}")
                shutil.copyfile(source, copy)
                picks.append([kind, copy])
        # One window per load: a scenario may run for at most 60 s.
        out = ""
        for number, pick in enumerate(picks):
            scenario = os.path.join(run_folder, f"heic_preview{number}.js")
            with open(scenario, "w") as f:
                f.write(f"const SETTLE_MS = {SETTLE_MS};\nconst W = {W};\n"
                        f"const PICKS = {json.dumps([pick])};\n" + SCENARIO)
            out += subprocess.run([runner, scenario], capture_output=True, text=True,
                                  timeout=120).stdout
        shutil.rmtree(run_folder, ignore_errors=True)
        figures = {"jpeg": [], "heic": []}
        for kind, ms in re.findall(r"figure (\w+) (\d+)", out):
            figures[kind].append(int(ms))
        if not figures["jpeg"] or not figures["heic"]:
            print(out)
            print("no figures")
            return
        for kind in ("jpeg", "heic"):
            values = figures[kind]
            print(f"{kind.upper():4} time to appear in the preview: median {statistics.median(values):.0f} ms "
                  f"(runs: {', '.join(map(str, values))})")
        ratio = statistics.median(figures["heic"]) / statistics.median(figures["jpeg"])
        print(f"HEIC / JPEG: {ratio:.2f} x (goal: at most 1.5 x)")
        print_breakdown(out, runner, heic)
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
