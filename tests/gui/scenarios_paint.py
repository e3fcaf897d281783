"""GUI scenarios of the painting that must never hold the machine up: a
large program loads from the recent list, the preview frames it, the
simulation's progress shows over the dense path, and a keyboard jog's key-up
stops the axis while the preview is full of the program. Each check is of
behaviour; the times measured from outside are logged for the record, not
asserted (the machine is shared)."""

import os
import time

from guilib import MACHINE_VALUES, check, config_text, corpus_program, log, reference_scale, wait_until, xdotool
from scenarios import (child_rect, click, click_first_recent_file, open_boxes, open_side_menu, panel_point,
                       recent_files_text, scenario, sim_state, wait_connected_and_pushed, wait_main_window,
                       wait_side_menu_closed, wine_path)

PROGRAM_CYAN = (0x00, 0xFA, 0xFA)   # the program pen
EXECUTED_RED = (155, 41, 43)        # the executed pen over the dark panel
# Jog ramps steep enough that a stop is done within a few milliseconds.
PAINT_VALUES = {**MACHINE_VALUES, 15: 5000, 17: 5000}


def dense_program(path):
    """A relief of 120 raster rows 0.5 mm apart in steps of 0.4 mm: the
    stand-in for tiger.nc when the corpus is not at hand."""
    with open(path, "w", newline="") as fh:
        fh.write("G21 G90 G17\r\nG0 Z5\r\nG0 X0 Y0\r\nG1 Z-1 F600\r\n")
        for row in range(120):
            xs = range(0, 226) if row % 2 == 0 else range(225, -1, -1)
            for k in xs:
                fh.write(f"G1 X{k * 0.4:.3f} Y{row * 0.5:.3f} Z{-1 - (k % 20) * 0.05:.3f}\r\n")
        fh.write("G0 Z5\r\nM30\r\n")


def view_box(panel, s):
    """The preview's framing rectangle in screen pixels (the fits' view)."""
    w, h = panel["w"], panel["h"]
    right = int(w - 20 * s)
    left = int(200 * s) if right - int(200 * s) >= 200 else int(20 * s)
    return panel["sx"] + left, panel["sy"] + int(50 * s), panel["sx"] + right, panel["sy"] + int(h - 70 * s)


def colour_extent(shot, box, colour, tolerance, step=2):
    """How many sampled pixels of box have colour, and their bounding box."""
    x0, y0, x1, y1 = box
    n, bx0, by0, bx1, by1 = 0, x1, y1, x0, y0
    for y in range(y0, y1, step):
        for x in range(x0, x1, step):
            p = shot.rgb(x, y)
            if all(abs(p[k] - colour[k]) <= tolerance for k in range(3)):
                n += 1
                bx0, by0, bx1, by1 = min(bx0, x), min(by0, y), max(bx1, x), max(by1, y)
    return n, (bx0, by0, bx1, by1)


def work_x_samples(sim, seconds):
    """(time, work X steps) of the simulator for a moment."""
    samples, until = [], time.monotonic() + seconds
    while time.monotonic() < until:
        samples.append((time.monotonic(), int(sim_state(sim)["work"].split(",")[0])))
    return samples


def slowing_time(before, after, released):
    """When, after the release, X first runs clearly slower than it ran
    before it (seconds from the release); the ramp's start."""
    (t0, x0), (t1, x1) = before[0], before[-1]
    speed = abs(x1 - x0) / max(t1 - t0, 1e-6)
    for (ta, xa), (tb, xb) in zip(after, after[3:]):
        if abs(xb - xa) / max(tb - ta, 1e-6) < 0.8 * speed:
            return ta - released
    return after[-1][0] - released


def x_moving(sim):
    return (int(sim_state(sim)["busy"], 0) & 0x02) != 0


@scenario("1920x1080")
def large_program_is_framed_shows_progress_and_jogs_stop_at_once(ctx):
    # The operator loads a dense CAM program (tiger.nc) from the recent list:
    # the preview frames it, the simulation at 50x paints the executed part
    # over the rest, and an arrow key jogs X and stops it on its release.
    sim = ctx.start_simulator()
    tiger = corpus_program("tiger.nc")

    def files(workdir):
        path = tiger
        if path is None:
            path = os.path.join(workdir, "dense.nc")
            dense_program(path)
        return {"RecentFiles.xml": recent_files_text([wine_path(path)])}

    ctx.start_program(config_text(dark=True, language=1, values=PAINT_VALUES), files)
    w = wait_main_window(ctx)
    main = w.main_window()
    s = reference_scale(main["cw"], main["ch"], 1920, 1080)
    panel = child_rect(w, main, "Static", 1504)
    wait_connected_and_pushed(sim)
    time.sleep(1.0)
    box = view_box(panel, s)
    before, _ = colour_extent(ctx.shot("1-empty"), box, PROGRAM_CYAN, 30)
    check(before == 0, f"{before} program-coloured pixels before any program is loaded")

    # The recent list's row loads the program.
    drawer = open_side_menu(ctx, w, main, s)
    time.sleep(0.5)
    clicked = time.monotonic()
    click_first_recent_file(ctx, drawer, s)
    wait_until(lambda: int(sim_state(sim)["blocks"]) > 1000, 30, "the card library to hold the program's blocks",
               interval_s=0.05)
    held = time.monotonic()
    wait_side_menu_closed(ctx, s, "after the row")
    check(not open_boxes(ctx), f"a box opened on the load: {open_boxes(ctx)}")

    # The preview frames the new program (the fit eases in over a moment).
    def framed():
        n, (x0, y0, x1, y1) = colour_extent(ctx.shot("2-loaded"), box, PROGRAM_CYAN, 30)
        wide = (x1 - x0) >= 0.45 * (box[2] - box[0]) or (y1 - y0) >= 0.45 * (box[3] - box[1])
        return (n, (x0, y0, x1, y1)) if n > 500 and wide else None

    n, extent = wait_until(framed, 20, "the preview to frame the loaded program", interval_s=0.5)
    log(f"   load: blocks at the card library {1000 * (held - clicked):.0f} ms after the click; "
        f"framed: {n} sampled path pixels spanning {extent}")

    # The simulation at 50x: the executed part shows in its own colour.
    click(ctx, *panel_point(panel, s, 750, 25))
    time.sleep(0.5)
    click(ctx, *panel_point(panel, s, 710 + 44 * 4 + 20, 56))

    def progress_shown():
        n, _ = colour_extent(ctx.shot("3-simulating"), box, EXECUTED_RED, 28)
        return n if n > 300 else None

    executed = wait_until(progress_shown, 30, "the executed path to show over the program", interval_s=1.0)
    log(f"   simulation: {executed} sampled executed-path pixels")
    click(ctx, *panel_point(panel, s, 535, 685))  # STOP ends the simulation
    time.sleep(1.0)

    # A keyboard jog with the program on screen: X moves while the arrow is
    # held and stops on its release.
    click(ctx, *panel_point(panel, s, 540, 600))  # the window takes the keyboard
    time.sleep(0.5)
    check(not x_moving(sim), "X moves before any key")
    presses, slowing, standing = [], [], []
    for attempt in range(3):
        down = time.monotonic()
        xdotool(ctx.display, "keydown", "Right")
        wait_until(lambda: x_moving(sim), 5, "X to move while the arrow key is held", interval_s=0.002)
        presses.append(time.monotonic() - down)
        time.sleep(0.4)
        before = work_x_samples(sim, 0.05)
        up = time.monotonic()
        xdotool(ctx.display, "keyup", "Right")
        after = []
        deadline = up + 5
        while time.monotonic() < deadline:
            st = sim_state(sim)
            after.append((time.monotonic(), int(st["work"].split(",")[0])))
            if not int(st["busy"], 0) & 0x02:
                break
        check(not x_moving(sim), "X did not stop on the key's release")
        standing.append(after[-1][0] - up)
        slowing.append(slowing_time(before, after, up))
        time.sleep(0.3)
    ctx.shot("4-jogged")
    ms = lambda values: ", ".join(f"{1000 * t:.0f}" for t in values)  # noqa: E731
    log(f"   keyboard jog, measured from outside (xdotool to the simulator's state): press to motion {ms(presses)}"
        f" ms; release to slowing {ms(slowing)} ms; release to standing {ms(standing)} ms (the simulated ramp)")
