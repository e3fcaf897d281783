# Sourced by the test and demo commands: a Wine prefix of the run's own,
# a persistent wine server (so each test program starts quickly), quiet logs.

# Runs a command a little ahead of the machine's other work where that is
# permitted (root). The card simulator halts the card after 100 ms without
# a request, the library's own reply time-out: on a machine loaded by
# others' builds, a test program, its simulator, the wine server or the X
# server left waiting for a CPU that long fails a test that is sound.
# orvik_ahead_prefix prints the words to put before a command (for exec
# and flock), orvik_ahead runs one.
orvik_ahead_prefix() {
  if nice -n -5 true 2>/dev/null; then echo "nice -n -5"; fi
}
orvik_ahead() {
  # shellcheck disable=SC2046 # the prefix is words
  $(orvik_ahead_prefix) "$@"
}

# Needs the X server: the prefix's desktop belongs to the display its first
# process met, and one made without a display leaves every later program
# without a window driver ("no driver could be loaded"); so it starts one
# first when there is none.
orvik_wine_setup() {
  orvik_display_setup || return 1
  export WINEPREFIX="${ORVIK_WINEPREFIX:-$(mktemp -d /tmp/orvik-wine.XXXXXX)}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # 64-bit prefix only: the deliverables are x64.
  export WINEARCH=win64
  # The wine server is started by the first Wine process and keeps its
  # priority.
  orvik_ahead wineboot -i >/dev/null 2>&1 || true
  orvik_ahead wineserver -p >/dev/null 2>&1 || true
  orvik_wine_fonts
  orvik_wine_keeper
}

# Wine starts the prefix's services (services.exe, winedevice, plugplay,
# rpcss) for the first program that needs them and ends them a few seconds
# after the last program has ended. Started by a test program, they keep
# its output pipe open for as long as any Wine program runs, and ctest
# waits for that pipe to close until the test's time-out: the first tests
# of a suite "hung on exit" for two minutes. An idle program that lives as
# long as the prefix is in use starts them with no pipe of anyone's and
# keeps them running.
orvik_wine_keeper() {
  (sleep 2147483647 | wine cmd.exe) </dev/null >/dev/null 2>&1 &
  ORVIK_WINE_KEEPER=$!
  # A program run to its end, with no pipes either: once it has ended, the
  # services are up, started by it or by the keeper.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

# The panels are drawn in "Segoe UI", which Wine lacks: Open Sans (from
# fonts-open-sans, .ci/install-deps) has close metrics and the Turkish
# letters, so the prefix maps the name to it for GDI and GDI+ alike.
orvik_wine_fonts() {
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'Open Sans' /f \
    >/dev/null 2>&1 || true
}

orvik_wine_teardown() {
  if [ -n "${ORVIK_WINE_KEEPER:-}" ]; then
    pkill -P "$ORVIK_WINE_KEEPER" >/dev/null 2>&1 || true
    ORVIK_WINE_KEEPER=
  fi
  wineserver -k >/dev/null 2>&1 || true
  case "${WINEPREFIX:-}" in /tmp/orvik-wine.*) rm -rf "$WINEPREFIX" ;; esac
}

# Starts an X server on a free display when there is none, and returns
# once it answers (its socket appears well before it serves a client on a
# loaded machine); fails when it does not answer within 30 s.
orvik_display_setup() {
  if [ -z "${DISPLAY:-}" ]; then
    local n=97
    while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
    # shellcheck disable=SC2046 # the prefix is words
    $(orvik_ahead_prefix) Xvfb ":$n" -screen 0 "${ORVIK_SCREEN:-1920x1080x24}" -nolisten tcp >/dev/null 2>&1 &
    ORVIK_XVFB_PID=$!
    export DISPLAY=":$n"
    local tries
    for tries in $(seq 300); do
      xdpyinfo -display ":$n" >/dev/null 2>&1 && return 0
      kill -0 "$ORVIK_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    echo "the X server on :$n did not answer (after $tries tries)" >&2
    return 1
  fi
}

orvik_display_teardown() {
  [ -n "${ORVIK_XVFB_PID:-}" ] && kill "$ORVIK_XVFB_PID" 2>/dev/null || true
}
