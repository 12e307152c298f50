#!/usr/bin/env bash
# The video export against ffmpeg on the same input in the same run. Prints figures; never fails.
#
#   bench/video_export.sh BUILD_DIR [PRESET:QUALITY:LOOKAHEAD[:X264-OPTIONS] ...]
#
# Input: 20 s of 1080 × 1920, 30 fps H.264 with AAC (generated once into BUILD_DIR/bench-video)
# and a caption layer with one bar (a PNG for ffmpeg, and for ours the same pixels as the page
# hands them over: the head and the bar's rows). For each setting (default: the app's own) it prints the
# export's time, its time to the first encoded frame, real-time factor and resident-size growth
# (from the moment the export is asked for to its peak), and the SSIM of the output against the
# source over the rows the bar does not touch; ffmpeg's overlay + libx264 veryfast with the sound
# copied is the yardstick, timed in the same run. Then the app's own setting on 20 s and on 60 s of the same picture: the growth must
# not depend on the length.
set -uo pipefail
build=${1:?usage: video_export.sh BUILD_DIR [PRESET:QUALITY:LOOKAHEAD[:X264-OPTIONS] ...]}
shift
settings=("$@")
(( ${#settings[@]} )) || settings=(app)
runner="$build/video_export_runner"
dir="$build/bench-video"
mkdir -p "$dir"
in="$dir/in.mp4" in60="$dir/in60.mp4" layer="$dir/layer.png" band="$dir/layer.band"

for pair in "20:$in" "60:$in60"; do
  if [[ ! -s "${pair#*:}" ]]; then
    echo "generating the ${pair%%:*} s input..."
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1080x1920:rate=30 -f lavfi \
      -i sine=frequency=440:sample_rate=48000 -t "${pair%%:*}" -c:v libx264 -preset veryfast \
      -pix_fmt yuv420p -c:a aac -b:a 128k "${pair#*:}"
  fi
done
# The bar the page draws for "night one in miami" at 50 % on 1080 × 1920: rows 914 to 1006.
if [[ ! -s "$layer" ]]; then
  convert -size 1080x1920 xc:none -fill 'rgba(0,0,0,0.42)' -draw 'rectangle 0,914 1079,1006' \
    -fill white -pointsize 49 -gravity center -annotate +0+0 'night one in miami' \
    -define png:color-type=6 -depth 8 "$layer"
fi
if [[ ! -s "$band" ]]; then
  { perl -e 'print pack("V4", 1080, 1920, 914, 93)'
    convert "$layer" -crop 1080x93+0+914 +repage -depth 8 rgba:-; } >"$band"
fi

# SSIM against the source over the rows above and below the bar (both parts weighted by area).
ssim_outside_bar() {
  ffmpeg -v info -i "$1" -i "$in" -lavfi \
    "[0:v]split[a0][a1];[1:v]split[b0][b1];[a0]crop=1080:904:0:0[at];[b0]crop=1080:904:0:0[bt];\
[a1]crop=1080:904:0:1016[ab];[b1]crop=1080:904:0:1016[bb];[at][bt]ssim[top];[ab][bb]ssim[bottom];\
[top][bottom]vstack" -f null - 2>&1 | grep -o 'All:[0-9.]*' | cut -d: -f2 |
    awk '{ s += $1; n++ } END { if (n) printf "%.4f", s / n; else print "?" }'
}

echo "ffmpeg overlay + libx264 veryfast, sound copied..."
TIMEFORMAT='%R %U %S'
{ time ffmpeg -v error -y -i "$in" -i "$layer" -filter_complex overlay -c:v libx264 \
  -preset veryfast -c:a copy "$dir/ffmpeg.mp4"; } 2>"$dir/ffmpeg.time"
read -r ffmpeg_s ffmpeg_user ffmpeg_sys <"$dir/ffmpeg.time"
ffmpeg_ssim=$(ssim_outside_bar "$dir/ffmpeg.mp4")

for setting in "${settings[@]}"; do
  args=()
  [[ $setting == app ]] || IFS=: read -r -a args <<<"$setting"
  (( ${#args[@]} > 3 )) && args=("${args[@]:0:3}" "$(IFS=:; echo "${args[*]:3}")")
  TIMEFORMAT='%R %U %S'
  { time line=$("$runner" "$in" "$band" "$dir/ours.mp4" "${args[@]}"); } 2>"$dir/ours.time"
  read -r _ ours_user ours_sys <"$dir/ours.time"
  ours_s=$(grep -o '^seconds=[0-9.]*' <<<"$line" | cut -d= -f2)
  first_s=$(grep -o 'first_frame_seconds=[0-9a-z.]*' <<<"$line" | cut -d= -f2)
  rss_start=$(grep -o 'rss_start_mb=[0-9]*' <<<"$line" | cut -d= -f2)
  rss_peak=$(grep -o 'rss_peak_mb=[0-9]*' <<<"$line" | cut -d= -f2)
  ours_ssim=$(ssim_outside_bar "$dir/ours.mp4")
  # CPU seconds too: on a shared machine the wall times say more about the neighbours.
  ours_cpu=$(awk -v u="$ours_user" -v s="$ours_sys" 'BEGIN { printf "%.1f", u + s }')
  ffmpeg_cpu=$(awk -v u="$ffmpeg_user" -v s="$ffmpeg_sys" 'BEGIN { printf "%.1f", u + s }')
  printf 'setting=%s ours_s=%s first_frame_s=%s ffmpeg_s=%s ratio=%.2f realtime=%.2fx ours_cpu_s=%s ffmpeg_cpu_s=%s cpu_ratio=%.2f ssim_ours=%s ssim_ffmpeg=%s rss_growth_mb=%s size_ours=%s size_ffmpeg=%s (%s)\n' \
    "$setting" "$ours_s" "$first_s" "$ffmpeg_s" "$(awk -v a="$ours_s" -v b="$ffmpeg_s" 'BEGIN { print a / b }')" \
    "$(awk -v a="$ours_s" 'BEGIN { print 20 / a }')" "$ours_cpu" "$ffmpeg_cpu" \
    "$(awk -v a="$ours_cpu" -v b="$ffmpeg_cpu" 'BEGIN { print a / b }')" "$ours_ssim" "$ffmpeg_ssim" "$((rss_peak - rss_start))" \
    "$(stat -c %s "$dir/ours.mp4")" "$(stat -c %s "$dir/ffmpeg.mp4")" "$(grep -o 'result=.*' <<<"$line")"
done

# The resident-size growth against the length: the same picture, 20 s and 60 s.
growth() { # input
  local line
  line=$("$runner" "$1" "$band" "$dir/length.mp4")
  echo $(( $(grep -o 'rss_peak_mb=[0-9]*' <<<"$line" | cut -d= -f2) - \
           $(grep -o 'rss_start_mb=[0-9]*' <<<"$line" | cut -d= -f2) ))
}
printf 'rss_growth_mb_20s=%s rss_growth_mb_60s=%s\n' "$(growth "$in")" "$(growth "$in60")"
exit 0
