# Starts a private Xvfb on a free display when none is usable; sourced by
# scripts/test and scripts/run.
qnz_xvfb_pid=""

qnz_start_xvfb() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${QNZ_FORCE_XVFB:-}" ] && command -v xdpyinfo >/dev/null 2>&1 \
      && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
      # -noreset: a reset when the last client leaves drops clients that are
      # still connecting, and tests open and close windows all the time
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX +render >/dev/null 2>&1 &
      qnz_xvfb_pid=$!
      local i
      for i in $(seq 1 50); do
        if [ -e "/tmp/.X11-unix/X${n}" ]; then
          export DISPLAY=":$n"
          export LIBGL_ALWAYS_SOFTWARE=1
          return 0
        fi
        if ! kill -0 "$qnz_xvfb_pid" 2>/dev/null; then break; fi
        sleep 0.1
      done
      kill "$qnz_xvfb_pid" 2>/dev/null || true
      qnz_xvfb_pid=""
    fi
  done
  echo "xvfb: could not start a virtual display; tests that need one will fail" >&2
}

qnz_stop_xvfb() {
  if [ -n "$qnz_xvfb_pid" ]; then
    kill "$qnz_xvfb_pid" 2>/dev/null || true
    wait "$qnz_xvfb_pid" 2>/dev/null || true
  fi
}
