"""Small commands for the demo script, over the GUI test library:
  gui_tool.py write-config PATH          a starter ConfigQ7.xml when PATH is missing
  gui_tool.py write-installation PATH    the demo's Installation.xml (unlock code, no upload key)
  gui_tool.py wait-main HELPER SECONDS   waits for Orvik_V6.exe's maximised main window
  gui_tool.py close HELPER               asks the main window to close
  gui_tool.py counters PORT              the simulator's counters line
Wine runs with the caller's environment (WINEPREFIX, DISPLAY)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from guilib import (DEMO_UNLOCK_CODE, MACHINE_VALUES, CheckFailed, WindowQuery, config_text,  # noqa: E402
                    installation_text, wait_until)


class _CallerWine:
    env = dict(os.environ)

    def run(self, args, timeout=30, cwd=None):
        import subprocess
        return subprocess.run(["wine"] + args, env=self.env, cwd=cwd, capture_output=True, timeout=timeout)


def main(argv):
    if len(argv) >= 2 and argv[0] == "write-config":
        if not os.path.exists(argv[1]):
            with open(argv[1], "w", newline="") as fh:
                fh.write(config_text(dark=True, language=1, values=MACHINE_VALUES))
            print(f"wrote a starter settings file {argv[1]}")
        return 0
    if len(argv) >= 2 and argv[0] == "write-installation":
        # The simulator's boot loader takes plain pages: the demo needs no key.
        with open(argv[1], "w", newline="") as fh:
            fh.write(installation_text(unlock_code=DEMO_UNLOCK_CODE))
        print(f"wrote the demo's {argv[1]}: unlock code {DEMO_UNLOCK_CODE}, no upload key")
        return 0
    if len(argv) >= 3 and argv[0] == "wait-main":
        query = WindowQuery(_CallerWine(), argv[1])

        def up():
            main_window = query.dump().main_window()
            return main_window if main_window and main_window["visible"] and main_window["maximized"] else None
        try:
            wait_until(up, float(argv[2]), "the operator program's main window", interval_s=0.5)
            return 0
        except CheckFailed as error:
            print(error, file=sys.stderr)
            return 1
    if len(argv) >= 2 and argv[0] == "close":
        query = WindowQuery(_CallerWine(), argv[1])
        main_window = query.dump().main_window()
        if not main_window:
            return 1
        query.ask("--close", main_window["hwnd"])
        return 0
    if len(argv) >= 2 and argv[0] == "counters":
        import socket
        with socket.create_connection(("127.0.0.1", int(argv[1])), timeout=3) as s:
            s.sendall(b"counters\n")
            print(s.recv(4096).decode(errors="replace").strip())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
