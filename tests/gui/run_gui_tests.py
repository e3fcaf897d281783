"""Runs the GUI scenarios: the operator program under Wine on an X server of
each scenario's screen size, with the card simulator. Prints one line per
scenario and a closing "N passed, N failed" line; a scenario that fails runs
once more, and one that passes then is named on a "flaky: NAME" line. The
exit code is 0 only when every scenario passed. Screenshots go to the
artefact folder.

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


def run_scenario(ctx, name, fn, width, height):
    """Runs one scenario in its context; True when it passed."""
    t0 = time.monotonic()
    try:
        signal.alarm(SCENARIO_SECONDS)
        try:
            fn(ctx)
        finally:
            signal.alarm(0)
        log(f"PASS {name} ({width}x{height}, {time.monotonic() - t0:.1f} s)")
        return True
    except (CheckFailed, ScenarioTimeout) as error:
        log(f"FAIL {name} ({width}x{height}): {error}")
        try:
            ctx.shot("failure")
        except Exception:  # noqa: BLE001
            pass
        return False
    except Exception:  # noqa: BLE001 - a broken scenario is a failed one
        log(f"FAIL {name} ({width}x{height}): error in the scenario")
        traceback.print_exc()
        return False
    finally:
        ctx.close()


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

                def run(name, fn, attempt):
                    ctx = Context(name if attempt == 1 else f"{name}-retry", display, wine, query, args.bin,
                                  args.cardsim)
                    return run_scenario(ctx, name, fn, width, height)

                # A scenario that fails is run once more on its own after its
                # screen's others: one that passes then is named "flaky:" in
                # the closing summary, so a flake is seen the first time; one
                # that fails twice fails the run.
                again = []
                for name, fn in group:
                    if run(name, fn, 1):
                        passed += 1
                    else:
                        again.append((name, fn))
                for name, fn in again:
                    log(f"RETRY {name}")
                    if run(name, fn, 2):
                        passed += 1
                        log(f"flaky: {name}")
                    else:
                        failed += 1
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
