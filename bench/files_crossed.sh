#!/usr/bin/env bash
# Which host source files one user action runs: the walks of bench/walks/ (a picked photo's
# "Export PNG", a picked clip's "Export Video with Captions…") in the real window, each against
# the idle walk (the page up, nothing asked), in a build with coverage counters. A file is
# crossed when some line of it runs more often in the walk than in the idle walk; the page's
# own modules are one bundle to the host and are not counted here.
#   files_crossed.sh SOURCE_DIR BUILD_DIR    (SOURCE_DIR: a checkout, this one or an older one)
# Prints, for each walk, the files crossed by folder and their number. Needs xvfb and ffmpeg.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$1" && pwd)
build=$2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_BENCH=OFF -DQUORVEX_TESTS=ON \
  -DQUORVEX_OTHER_TOOLKIT=OFF -DQUORVEX_TOOLKIT=gtk3 -DCMAKE_CXX_FLAGS="--coverage -O0" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvex-e2e >/dev/null
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc2=size=360x640:rate=30 -f lavfi -i sine=frequency=440 \
  -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/clip.mp4"
cp "$src/tests/e2e/fixtures/picture_800x600.jpg" "$work/photo.jpg"

# counts WALK: runs the walk, then writes the line counts of every host file to $work/WALK.json.
counts() {
  find "$build" -name '*.gcda' -delete
  { printf 'const PHOTO = "%s", CLIP = "%s", OUT = "%s";\n' "$work/photo.jpg" "$work/clip.mp4" "$work"
    cat "$here/walks/$1.js"; } >"$work/$1.scenario.js"
  "$src/tests/under_x.sh" "$build/quorvex-e2e" "$work/$1.scenario.js" >"$work/$1.out" 2>&1 ||
    { cat "$work/$1.out"; echo "files_crossed: the $1 walk failed"; exit 1; }
  (cd "$work" && find "$build" -name '*.gcda' -print0 |
    xargs -0 -n 50 gcov --json-format --stdout 2>/dev/null) >"$work/$1.json"
}
counts idle
for walk in export_png export_video; do
  counts "$walk"
  python3 - "$src" "$work/idle.json" "$work/$walk.json" "$walk" <<'PY'
import json, os, sys
src, idle_path, walk_path, walk = sys.argv[1:]
def lines(path):
    counts = {}
    for doc in open(path):
        doc = doc.strip()
        if not doc: continue
        for f in json.loads(doc)["files"]:
            name = os.path.relpath(os.path.realpath(f["file"]), src)
            if not name.startswith("host/"): continue
            per = counts.setdefault(name, {})
            for l in f["lines"]:
                per[l["line_number"]] = per.get(l["line_number"], 0) + l["count"]
    return counts
idle, ran = lines(idle_path), lines(walk_path)
crossed = sorted(n for n, per in ran.items()
                 if any(c > idle.get(n, {}).get(k, 0) for k, c in per.items()))
folders = {}
for n in crossed: folders.setdefault(os.path.dirname(n), []).append(os.path.basename(n))
print(f"{walk}: {len(crossed)} host files in {len(folders)} folders")
for d in sorted(folders): print(f"  {d}/: {' '.join(folders[d])}")
PY
done
