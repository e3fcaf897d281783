"""Runs the GUI scenarios: the operator program under Wine on an X server of
each scenario's screen size, with the card simulator. Prints one line per
scenario and a closing "N passed, N failed" line; the exit code is 0 only
when every scenario passed. Screenshots go to the artefact folder.

  python3 tests/gui/run_gui_tests.py --bin build/windows/bin \\
      --helper build/windows/gui-tools/wintree_dump.exe --cardsim build/native/bin/cardsim
"""

import argparse
import os
import signal
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import guilib  # noqa: E402
from guilib import CheckFailed, Display, Wine, WindowQuery, log  # noqa: E402
from scenarios import SCENARIOS, Context  # noqa: E402


# Every wait of a scenario is bounded; this bounds the scenario as a whole,
# so one that hangs fails by its name and the others still run.
SCENARIO_SECONDS = int(os.environ.get("ORVIK_GUI_SCENARIO_SECONDS", "300"))


class ScenarioTimeout(Exception):
    pass


def _scenario_timed_out(signum, frame):
    raise ScenarioTimeout(f"the scenario took more than {SCENARIO_SECONDS} s")


def load_scenario_modules():
    """Every scenarios_*.py beside this file registers its scenarios with the
    same decorator, so each area of the program keeps its own file."""
    import importlib
    here = os.path.dirname(os.path.abspath(__file__))
    for entry in sorted(os.listdir(here)):
        if entry.startswith("scenarios_") and entry.endswith(".py"):
            importlib.import_module(entry[:-3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of Orvik_V6.exe and its libraries")
    parser.add_argument("--helper", required=True, help="wintree_dump.exe")
    parser.add_argument("--cardsim", required=True, help="the native cardsim program")
    parser.add_argument("--artifacts", default=guilib.ARTIFACTS)
    parser.add_argument("--only", action="append", help="run only the named scenarios")
    args = parser.parse_args()
    load_scenario_modules()
    guilib.ARTIFACTS = args.artifacts
    os.makedirs(args.artifacts, exist_ok=True)

    chosen = [s for s in SCENARIOS if not args.only or s[0] in args.only]
    by_screen = {}
    for name, width, height, fn in chosen:
        by_screen.setdefault((width, height), []).append((name, fn))

    passed = failed = 0
    started = time.monotonic()
    signal.signal(signal.SIGALRM, _scenario_timed_out)
    wine = Wine()
    try:
        for (width, height), group in by_screen.items():
            display = Display(width, height)
            try:
                wine.attach(display)
                query = WindowQuery(wine, args.helper)
                for name, fn in group:
                    ctx = Context(name, display, wine, query, args.bin, args.cardsim)
                    t0 = time.monotonic()
                    try:
                        signal.alarm(SCENARIO_SECONDS)
                        try:
                            fn(ctx)
                        finally:
                            signal.alarm(0)
                        passed += 1
                        log(f"PASS {name} ({width}x{height}, {time.monotonic() - t0:.1f} s)")
                    except (CheckFailed, ScenarioTimeout) as error:
                        failed += 1
                        log(f"FAIL {name} ({width}x{height}): {error}")
                        try:
                            ctx.shot("failure")
                        except Exception:  # noqa: BLE001
                            pass
                    except Exception:  # noqa: BLE001 - a broken scenario is a failed one
                        failed += 1
                        log(f"FAIL {name} ({width}x{height}): error in the scenario")
                        traceback.print_exc()
                    finally:
                        ctx.close()
            finally:
                wine.stop_server()
                display.close()
    finally:
        wine.close()
    log(f"GUI scenarios took {time.monotonic() - started:.0f} s; screenshots in {args.artifacts}")
    log(f"gui: {passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
