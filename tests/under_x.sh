#!/usr/bin/env bash
# Runs a command inside its own Xvfb display (or the current one, when DISPLAY is already set
# and QUORVEX_USE_DISPLAY=1). Noise from the session and accessibility buses is expected here:
# there is neither in a bare Xvfb.
set -euo pipefail
if [[ "${QUORVEX_USE_DISPLAY:-0}" == 1 && -n "${DISPLAY:-}" ]]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
