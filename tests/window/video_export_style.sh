#!/usr/bin/env bash
# A styled caption burnt into a video: a flat grey 1080 × 1920 clip (BT.709, as phones tag theirs)
# gets a caption with red text and a green outline (video_export_style_scenario.js), exported as
# the caption layer ("Export PNG") and as the video with the caption burnt in. The layer laid over
# the clip's frame must be what the video's frame shows, on the outline and on the text.
#   video_export_style.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside a display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/scenario_lib.bash"
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT

clip="$work/grey.mp4"
ffmpeg -v error -y -f lavfi -i color=c=0x808080:size=1080x1920:rate=30 -t 1 -c:v libx264 \
  -preset ultrafast -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 \
  -color_range tv -an "$clip" || { echo "video_export_style: ffmpeg failed"; exit 1; }
{ printf 'const CLIP = "%s", LAYER = "%s", VIDEO = "%s";\n' "$clip" "$work/layer.png" "$work/styled.mp4"
  cat "$here/video_export_style_scenario.js"; } >"$work/scenario.js"
start_scenario "$work/scenario.js"
finish_scenario || exit 1

[[ -s "$work/styled.mp4" ]] || { echo "FAILED: no video written"; exit 1; }
# The frame at 0.5 s of each, as RGB through the clip's own matrix and range.
frame() { # file output
  ffmpeg -v error -ss 0.5 -i "$1" -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv,format=rgb24 \
    -f rawvideo "$2"
}
frame "$clip" "$work/source.rgb" && frame "$work/styled.mp4" "$work/styled.rgb" &&
  ffmpeg -v error -i "$work/layer.png" -f rawvideo -pix_fmt rgba "$work/layer.rgba" ||
  { echo "FAILED: the frames could not be read"; exit 1; }
tags=$(ffprobe -v error -select_streams v -show_entries stream=width,height,color_space -of csv=p=0 "$work/styled.mp4")
[[ $tags == "1080,1920,bt709" ]] || { echo "FAILED: the video is $tags, not 1080,1920,bt709"; exit 1; }

# Over the caption's rows, in cells of 4 × 4 pixels (whole 2 × 2 blocks of the 4:2:0 chroma),
# the frame's mean against the layer laid over the clip's frame: every cell within 32 levels.
# Measured: at most 16 (the chroma of red against green, shared by 2 × 2 pixels, and x264's
# quantisation), as much in the cells wholly inside the text or the outline as at their edges.
# What a fault puts in those inner cells, each measured against the frame below: no outline, the
# clip's grey (the frame is at least 118 from it); the preset's own white text or black outline
# (221 and 246). A layer drawn without the style has no cells of its colours at all. Averaged
# over the inner cells, each channel stays within 3 of the colour (limit 6), where a blend
# through another matrix (BT.601) than the clip's is 22 off on the text's green and 35 on the
# outline's.
python3 - "$work" <<'PY'
import sys

W, H, CELL, LIMIT, MEAN_LIMIT = 1080, 1920, 4, 32, 6
work = sys.argv[1]
layer = open(f"{work}/layer.rgba", "rb").read()
source = open(f"{work}/source.rgb", "rb").read()
styled = open(f"{work}/styled.rgb", "rb").read()
assert len(layer) == W * H * 4 and len(source) == len(styled) == W * H * 3, "frame sizes"
# The colours, and what a fault would put in their place.
KINDS = {
    (0xFF, 0x20, 0x20): ("text", {"white": (255, 255, 255)}),
    (0x20, 0xFF, 0x20): ("outline", {"the clip": None, "black": (0, 0, 0)}),
}
failed = False

def fail(message):
    global failed
    print(f"FAILED: {message}")
    failed = True

def far(a, b):
    return max(abs(x - y) for x, y in zip(a, b))

rows = [y for y in range(H) if any(layer[(y * W + x) * 4 + 3] for x in range(0, W, 2))]
if not rows:
    fail("the caption layer is empty")
    sys.exit(1)
worst = (0, 0, 0)
inner = {kind: [] for kind, _ in KINDS.values()}
least = {}
for y0 in range(max(0, rows[0] - rows[0] % CELL - CELL), min(H, rows[-1] + 2 * CELL), CELL):
    for x0 in range(0, W, CELL):
        frame, laid, clip = [0.0] * 3, [0.0] * 3, [0.0] * 3
        colours = set()
        for y in range(y0, y0 + CELL):
            for x in range(x0, x0 + CELL):
                i = y * W + x
                pixel = layer[i * 4:i * 4 + 4]
                colours.add(bytes(pixel))
                a = pixel[3] / 255
                for c in range(3):
                    frame[c] += styled[i * 3 + c] / CELL**2
                    clip[c] += source[i * 3 + c] / CELL**2
                    laid[c] += (pixel[c] * a + source[i * 3 + c] * (1 - a)) / CELL**2
        worst = max(worst, (far(frame, laid), x0, y0))
        if len(colours) == 1 and colours.copy().pop()[3] == 255:
            colour = tuple(colours.pop()[:3])
            if colour in KINDS:
                kind, faults = KINDS[colour]
                inner[kind].append([f - c for f, c in zip(frame, colour)])
                for name, wrong in faults.items():
                    distance = far(frame, wrong or clip)
                    least[kind, name] = min(least.get((kind, name), 255), distance)
print(f"video_export_style: largest difference {worst[0]:.1f} at {worst[1]},{worst[2]}; the least "
      + ", ".join(f"from {name} of the {kind} {d:.1f}" for (kind, name), d in least.items()))
for (kind, name), distance in least.items():
    if distance <= LIMIT:
        fail(f"some of the {kind} is within {distance:.1f} of {name}")
if worst[0] > LIMIT:
    fail(f"the frame differs from the layer over the clip by {worst[0]:.1f} at {worst[1]},{worst[2]}")
for kind, cells in inner.items():
    if len(cells) < 100:
        fail(f"{len(cells)} cells of the {kind}'s colour in the layer")
        continue
    means = [sum(cell[c] for cell in cells) / len(cells) for c in range(3)]
    print(f"video_export_style: {len(cells)} {kind} cells, off by {', '.join(f'{m:.1f}' for m in means)} on average")
    if far(means, (0, 0, 0)) > MEAN_LIMIT:
        fail(f"the {kind}'s colour is off by {means} on average")
sys.exit(1 if failed else 0)
PY
