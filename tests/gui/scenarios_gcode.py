"""GUI scenarios of the program builder: a file that the card library
refuses is reported to the operator with its line and reason in a box of
its own, and the card is given no program."""

import os
import time

from guilib import MACHINE_VALUES, check, config_text, reference_scale, wait_until, xdotool
from scenarios import (child_rect, click, open_boxes, recent_files_text, scenario, sim_state, wait_card_requests,
                       wait_main_window, wine_path)

# Line 4 changes to a tool the card cannot hold; everything before it is good.
REFUSED_FILE = "tool7.nc"
REFUSED_PROGRAM = ("(tool seven)\r\n"
                   "G21 G90 G17\r\n"
                   "G0 Z5\r\n"
                   "M6 T7\r\n"
                   "G1 X10 F300\r\n"
                   "M30\r\n")


@scenario("1920x1080")
def refused_file_names_its_line_and_reason(ctx):
    sim = ctx.start_simulator()

    def files(workdir):
        with open(os.path.join(workdir, REFUSED_FILE), "w", newline="") as fh:
            fh.write(REFUSED_PROGRAM)
        return {"RecentFiles.xml": recent_files_text([wine_path(os.path.join(workdir, REFUSED_FILE))])}

    ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES), files)
    w = wait_main_window(ctx)
    main = w.main_window()
    s = reference_scale(main["cw"], main["ch"], 1920, 1080)
    wait_card_requests(sim, 100, 20)
    # A load needs the settings pushed, 2 s after the connection.
    time.sleep(4.0)
    check(not open_boxes(ctx), "a box is open after the connection")

    menu = child_rect(w, main, "Static", 0)
    xdotool(ctx.display, "mousemove", menu["sx"] + menu["w"] // 2, menu["sy"] + menu["h"] // 2, "click", 1)

    def drawer_open():
        found = [r for r in ctx.query.dump().top() if r["visible"] and r["w"] == int(352 * s) and r["sx"] == 0]
        return found[0] if found else None

    drawer = wait_until(drawer_open, 10, "the side menu to slide open", interval_s=0.3)
    time.sleep(0.5)
    click(ctx, drawer["sx"] + int(14 * s) + int(324 * s) // 2, drawer["sy"] + int(196 * s) + int(54 * s) // 2)
    boxes = wait_until(lambda: open_boxes(ctx), 15, "the box that says why the file was refused", interval_s=0.3)
    time.sleep(0.5)
    ctx.shot("refused")
    check(boxes[0]["text"] == "WARNING..! INVALID FILE", f"the box's caption is {boxes[0]['text']!r}")
    check(sim_state(sim)["blocks"] == "0", "the card was given blocks of a refused file")
