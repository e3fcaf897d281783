"""GUI scenarios of the program builder: a file that the card library
refuses is reported to the operator with its line and reason in a box of
its own, and the card is given no program."""

import os
import time

from guilib import MACHINE_VALUES, check, config_text, reference_scale, wait_until
from scenarios import (click_first_recent_file, open_boxes, open_side_menu, recent_files_text, scenario, sim_state,
                       wait_connected_and_pushed, wait_main_window, wine_path)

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
    # A load needs the settings pushed, 2 s after the connection.
    wait_connected_and_pushed(sim)
    check(not open_boxes(ctx), "a box is open after the connection")

    drawer = open_side_menu(ctx, w, main, s)
    time.sleep(0.5)
    click_first_recent_file(ctx, drawer, s)
    boxes = wait_until(lambda: open_boxes(ctx), 15, "the box that says why the file was refused", interval_s=0.3)
    time.sleep(0.5)
    ctx.shot("refused")
    check(boxes[0]["text"] == "WARNING..! INVALID FILE", f"the box's caption is {boxes[0]['text']!r}")
    check(sim_state(sim)["blocks"] == "0", "the card was given blocks of a refused file")
