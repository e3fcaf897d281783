"""GUI scenarios of the machine's safety: a program runs on the simulated
card and an alarm comes mid-run. Each ends with the simulated card's spindle
and outputs off and the alarm on the operator's screen; the card's state is
read through the simulator's control port."""

import os
import time

from guilib import MACHINE_VALUES, check, config_text, log, wait_until
from scenarios import (child_rect, click, click_first_recent_file, open_boxes, open_side_menu, panel_point,
                       recent_files_text, reference_scale, scenario, sim_state, wait_connected_and_pushed,
                       wait_main_window, wait_side_menu_closed, wine_path)

# A program slow enough to be caught mid-run: X travels 100 mm at 200 mm/min.
LONG_PROGRAM = ("(safety: a long run)\r\n"
                "G21 G90 G17\r\n"
                "G0 Z5\r\n"
                "G0 X0 Y0\r\n"
                "G1 Z-1 F300\r\n"
                "G1 X100 F200\r\n"
                "G1 Y100\r\n"
                "G0 Z5\r\n"
                "M30\r\n")
LONG_FILE = "long.nc"
LONG_CARD_BLOCKS = 6
# T1 is down: no start-tool question.
T1_TOOL_FILE = ('<?xml version="1.0" encoding="utf-8"?>\r\n'
                '<ToolChange ActiveTool="1" Version="2">\r\n'
                '    <NoSteps />\r\n'
                '    <Probe X="0.0000" Y="0.0000" XYValid="0" D="0.0000" DValid="0" Feed="50.0000"'
                ' Travel="60.0000" NC="1" />\r\n'
                '</ToolChange>\r\n')
SAFETY_VALUES = {**MACHINE_VALUES, 12: 150, 18: 25000}


def alarm_overlay_shown(ctx):
    """The alarm overlay (e-stop, Ethernet lost): the program's owned
    static window without a caption, visible."""
    return [r for r in ctx.query.dump().top() if r["class"].lower() == "static" and r["text"] == "" and r["visible"]]


def outputs_off(state):
    return int(state["outputs"], 16) & 0x7 == 0


def start_long_run(ctx, name):
    """The program started, the card loaded with the long program and
    running it with the spindle on; returns the simulator."""
    sim = ctx.start_simulator()

    def files(workdir):
        with open(os.path.join(workdir, LONG_FILE), "w", newline="") as fh:
            fh.write(LONG_PROGRAM)
        return {"RecentFiles.xml": recent_files_text([wine_path(os.path.join(workdir, LONG_FILE))]),
                "ToolChange.xml": T1_TOOL_FILE}

    ctx.start_program(config_text(dark=True, language=1, values=SAFETY_VALUES), files)
    w = wait_main_window(ctx)
    main = w.main_window()
    s = reference_scale(main["cw"], main["ch"], 1920, 1080)
    panel = child_rect(w, main, "Static", 1504)
    wait_connected_and_pushed(sim)
    time.sleep(1.0)

    # The program from the side menu's recent list.
    drawer = open_side_menu(ctx, w, main, s)
    time.sleep(0.5)
    click_first_recent_file(ctx, drawer, s)
    wait_until(lambda: sim_state(sim)["blocks"] == str(LONG_CARD_BLOCKS), 15,
               f"the card library to hold the program's {LONG_CARD_BLOCKS} card blocks")
    wait_side_menu_closed(ctx, s, "after the row")
    time.sleep(1.0)
    check(not open_boxes(ctx), f"a box opened on the load: {open_boxes(ctx)}")

    click(ctx, *panel_point(panel, s, 310, 685))
    wait_until(lambda: sim_state(sim)["run"] == "1" and sim_state(sim)["spindle"] == "1", 30,
               "the card to run the program with the spindle on", interval_s=0.3)
    # Into the long X move, so that the alarm comes while the tool cuts.
    wait_until(lambda: int(sim_state(sim)["lines"]) >= 4, 30, "the card to reach the long move", interval_s=0.3)
    ctx.shot(f"{name}-1-running")
    return sim


@scenario("1920x1080")
def emergency_stop_mid_run_stops_spindle_and_shows_the_alarm(ctx):
    # An operator hits the emergency stop while the program cuts: the card
    # halts, the spindle and the coolant and air outputs go off at once, the
    # alarm shows, and nothing comes back on when the button is released.
    sim = start_long_run(ctx, "estop")
    sim.command("input 10 0")
    wait_until(lambda: sim_state(sim)["spindle"] == "0", 3, "the spindle to stop after the emergency stop",
               interval_s=0.1)
    wait_until(lambda: sim_state(sim)["run"] == "3", 5, "the card to halt after the emergency stop", interval_s=0.2)
    st = sim_state(sim)
    check(outputs_off(st), f"outputs still on after the emergency stop: {st['outputs']}")
    wait_until(lambda: alarm_overlay_shown(ctx), 5, "the emergency-stop alarm on the screen", interval_s=0.3)
    ctx.shot("estop-2-alarm")
    check(not open_boxes(ctx), f"a box is open: {open_boxes(ctx)}")

    sim.command("input 10 1")
    time.sleep(2.0)
    st = sim_state(sim)
    check(st["spindle"] == "0" and outputs_off(st) and st["run"] == "3",
          f"something came back after the release: run={st['run']} spindle={st['spindle']} outputs={st['outputs']}")
    violations = sim.violations()
    check(violations.startswith("ok 0"), f"the simulator saw protocol violations: {violations}")


@scenario("1920x1080")
def link_loss_mid_run_stops_spindle_and_shows_the_alarm(ctx):
    # The cable is pulled while the program cuts: the card, which no longer
    # hears the PC, stops on its own and switches the spindle and outputs
    # off; the PC turns the loss into a clean disconnected state and shows
    # the Ethernet alarm while it waits for the card.
    sim = start_long_run(ctx, "link")
    sim.command("unplug 1")
    wait_until(lambda: sim_state(sim)["spindle"] == "0", 3, "the card to stop its spindle without the PC",
               interval_s=0.1)
    st = sim_state(sim)
    check(st["run"] == "3" and st["busy"] == "0x0" and outputs_off(st),
          f"the card goes on without the PC: run={st['run']} busy={st['busy']} outputs={st['outputs']}")
    wait_until(lambda: alarm_overlay_shown(ctx), 5, "the Ethernet alarm on the screen", interval_s=0.3)
    # It stays while the card is away: nothing reconnects to a card that is gone.
    time.sleep(3.0)
    check(alarm_overlay_shown(ctx), "the Ethernet alarm went away while the card was still unplugged")
    ctx.shot("link-2-alarm")
    st = sim_state(sim)
    check(st["spindle"] == "0" and outputs_off(st), "the spindle or an output came back without the PC")
    log(f"   after the loss: run={st['run']} work={st['work']}")
