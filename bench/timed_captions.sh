#!/usr/bin/env bash
# Timed captions in the burn-in against one static caption, on the same input in the same run.
# Prints figures; never fails.
#
#   bench/timed_captions.sh BUILD_DIR [RUNS]
#
# Input: 60 s of 1080 × 1920, 30 fps H.264 with AAC (generated once into BUILD_DIR/bench-video,
# shared with video_export.sh). Two layers as the page hands them over: one bar over the whole
# video (the page's single layer), and 100 captions of 0.55 s each, one after the other with a
# 50 ms gap (100 layers and their spans, each bar with text-like ink of its own). Each is exported
# RUNS times (default 2), in turns, by video_export_runner; the best time of each is printed with
# their ratio (the goal: timed within 1.1 × static).
set -uo pipefail
build=${1:?usage: timed_captions.sh BUILD_DIR [RUNS]}
runs=${2:-2}
runner="$build/video_export_runner"
[[ -x "$runner" ]] || { echo "build the runner first: cmake --build $build --target video_export_runner"; exit 0; }
dir="$build/bench-video"
mkdir -p "$dir"
in="$dir/in60.mp4"
if [[ ! -s "$in" ]]; then
  echo "generating the 60 s input..."
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1080x1920:rate=30 -f lavfi \
    -i sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -c:a aac -b:a 128k "$in"
fi
python3 - "$dir/static.layer" "$dir/timed100.layer" <<'PY'
import random, struct, sys
W, H, TOP, ROWS = 1080, 1920, 1580, 93  # a bar low in the picture, where subtitles sit
def band(seed):
    # The bar's colour (black at alpha 107) with white "letters": runs of ink in its middle rows.
    rng = random.Random(seed)
    rows = bytearray(bytes((0, 0, 0, 107)) * (W * ROWS))
    for y in range(25, 70):
        x = 200 + rng.randrange(40)
        while x < 880:
            run = rng.randrange(3, 12)
            for i in range(x, min(x + run, W)):
                rows[(y * W + i) * 4:(y * W + i) * 4 + 4] = b"\xff\xff\xff\xff"
            x += run + rng.randrange(4, 20)
    return bytes(rows)
def layer(seed):
    return struct.pack("<4I", W, H, TOP, ROWS) + band(seed)
open(sys.argv[1], "wb").write(layer(0))
ms = 1_000_000
spans = [(600 * k * ms, (600 * k + 550) * ms, k) for k in range(100)]
out = bytearray(b"QVTL" + struct.pack("<3I", 1, 100, len(spans)))
for start, end, index in spans:
    out += struct.pack("<QQII", start, end, index, 0)
for k in range(100):
    out += layer(k + 1)
open(sys.argv[2], "wb").write(out)
PY
best() { sort -n | head -n 1; }
static_times=() timed_times=()
for ((run = 1; run <= runs; run++)); do
  for kind in static timed100; do
    line=$("$runner" "$in" "$dir/$kind.layer" "$dir/$kind.mp4")
    seconds=$(grep -o '^seconds=[0-9.]*' <<<"$line" | cut -d= -f2)
    echo "run $run $kind: $line"
    if [[ $kind == static ]]; then static_times+=("$seconds"); else timed_times+=("$seconds"); fi
  done
done
static_best=$(printf '%s\n' "${static_times[@]}" | best)
timed_best=$(printf '%s\n' "${timed_times[@]}" | best)
printf 'timed_captions: 60 s of 1080 x 1920, one static caption %s s, 100 timed captions %s s, ratio %.3f (goal <= 1.1)\n' \
  "$static_best" "$timed_best" "$(awk -v a="$timed_best" -v b="$static_best" 'BEGIN { print a / b }')"
