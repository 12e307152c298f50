#!/usr/bin/env bash
# What moving the decoding into the confined helper costs, before and after in the same run:
# the video burn-in of bench/video_export.sh's 20 s input (run it once first to make the input)
# by an older build's runner in-process, and by this build's runner through the helper (as the
# app runs it), alternately; then the helper's own start cost (decoder_start_runner), in the
# sandbox and in the fallback. Prints figures; never fails.
#   bench/decoder_overhead.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [ROUNDS]
set -uo pipefail
before=${1:?usage: decoder_overhead.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [ROUNDS]}
after=${2:?usage: decoder_overhead.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [ROUNDS]}
rounds=${3:-3}
dir="$after/bench-video"
[[ -s "$dir/in.mp4" && -s "$dir/layer.band" ]] || { echo "run bench/video_export.sh $after first"; exit 0; }
export QUORVEX_DECODER="$after/quorvex-decoder"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { grep -o '^seconds=[0-9.]*' | cut -d= -f2; }
: >"$dir/before.times"
: >"$dir/after.times"
for _ in $(seq "$rounds"); do
  "$before/video_export_runner" "$dir/in.mp4" "$dir/layer.band" "$dir/before.mp4" | seconds >>"$dir/before.times"
  QUORVEX_EXPORT_IN_HELPER=1 "$after/video_export_runner" "$dir/in.mp4" "$dir/layer.band" \
    "$dir/after.mp4" | seconds >>"$dir/after.times"
done
b=$(median <"$dir/before.times") a=$(median <"$dir/after.times")
echo "video burn-in, 20 s of 1080 x 1920: in-process (before) $b s, in the helper (after) $a s," \
  "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }') (medians of $rounds;" \
  "all: before $(tr '\n' ' ' <"$dir/before.times")after $(tr '\n' ' ' <"$dir/after.times"))"
cmp -s <(ffprobe -v error -show_entries stream=codec_name,width,height,nb_frames -of csv "$dir/before.mp4") \
  <(ffprobe -v error -show_entries stream=codec_name,width,height,nb_frames -of csv "$dir/after.mp4") &&
  echo "the two outputs have the same streams, sizes and frame counts"
echo "sandbox:"
"$after/decoder_start_runner" 10
echo "fallback:"
QUORVEX_BWRAP= "$after/decoder_start_runner" 10 2>/dev/null
exit 0
