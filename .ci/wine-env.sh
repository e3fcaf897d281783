# Sourced by the test and demo commands: a Wine prefix of the run's own,
# a persistent wine server (so each test program starts quickly), quiet logs.
orvik_wine_setup() {
  export WINEPREFIX="${ORVIK_WINEPREFIX:-$(mktemp -d /tmp/orvik-wine.XXXXXX)}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # 64-bit prefix only: the deliverables are x64.
  export WINEARCH=win64
  wineboot -i >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 || true
  orvik_wine_fonts
}

# The panels are drawn in "Segoe UI", which Wine lacks: Open Sans (from
# fonts-open-sans, .ci/install-deps) has close metrics and the Turkish
# letters, so the prefix maps the name to it for GDI and GDI+ alike.
orvik_wine_fonts() {
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'Open Sans' /f \
    >/dev/null 2>&1 || true
}

orvik_wine_teardown() {
  wineserver -k >/dev/null 2>&1 || true
  case "${WINEPREFIX:-}" in /tmp/orvik-wine.*) rm -rf "$WINEPREFIX" ;; esac
}

# Starts an X server on a free display when there is none.
orvik_display_setup() {
  if [ -z "${DISPLAY:-}" ]; then
    local n=97
    while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 "${ORVIK_SCREEN:-1920x1080x24}" -nolisten tcp >/dev/null 2>&1 &
    ORVIK_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
  fi
}

orvik_display_teardown() {
  [ -n "${ORVIK_XVFB_PID:-}" ] && kill "$ORVIK_XVFB_PID" 2>/dev/null || true
}
