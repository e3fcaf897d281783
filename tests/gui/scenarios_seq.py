"""GUI scenarios of the machine's sequencers on the simulated card: a tool
change the card asks for and the operator cancels, a probe cycle,
go-to-origin on a machine that is not homed, and a jog key held while the
step mode changes. The operator's presses go
through the screen; what the card did is read through the simulator's
control port, sampled while the sequence runs, so an axis that moves when
it must not is seen."""

import os
import time

from guilib import MACHINE_VALUES, check, config_text, log, wait_until, xdotool
from scenarios import (CONFIRM_BORDER, child_rect, click, click_first_recent_file, open_boxes, open_side_menu,
                       panel_point, recent_files_text, reference_scale, scenario, sim_state,
                       wait_connected_and_pushed, wait_main_window, wait_side_menu_closed, wine_path)

STEPS_PER_MM = 640  # MACHINE_VALUES: 3200 steps per 5 mm turn on every axis
SEQ_VALUES = {**MACHINE_VALUES, 12: 150, 18: 25000}


def mm(steps):
    return int(steps) / STEPS_PER_MM


def steps(millimetres):
    return int(round(millimetres * STEPS_PER_MM))


def axes(state, key):
    """x, y, z of the state's work= or machine= counters, in mm."""
    return tuple(mm(v) for v in state[key].split(",")[:3])


def tool_file(active, steps_text="", probe='X="0.0000" Y="0.0000" XYValid="0" D="0.0000" DValid="0"'
              ' Feed="50.0000" Travel="60.0000" NC="1"'):
    body = steps_text or "    <NoSteps />\r\n"
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n'
            f'<ToolChange ActiveTool="{active}" Version="2">\r\n' + body +
            f"    <Probe {probe} />\r\n"
            "</ToolChange>\r\n")


def read_workdir_file(prog, name):
    with open(os.path.join(prog.workdir, name), newline="", encoding="utf-8") as fh:
        return fh.read()


class Machine:
    """The program started with its files, the card connected and the
    settings pushed; the main panel's rectangle and the scale at hand."""

    def __init__(self, ctx, sim, config, files):
        self.ctx = ctx
        self.sim = sim
        self.prog = ctx.start_program(config, files)
        self.w = wait_main_window(ctx)
        self.main = self.w.main_window()
        self.s = reference_scale(self.main["cw"], self.main["ch"], 1920, 1080)
        self.panel = child_rect(self.w, self.main, "Static", 1504)
        wait_connected_and_pushed(sim)
        time.sleep(1.0)
        check(not open_boxes(ctx), f"a box is open after the connection: {open_boxes(ctx)}")

    def at(self, x, y):
        """A point of the main panel given at the reference scale."""
        return panel_point(self.panel, self.s, x, y)

    def load_first_recent(self):
        """The first program of the side menu's recent list, as the operator loads it."""
        ctx, s = self.ctx, self.s
        drawer = open_side_menu(ctx, self.w, self.main, s)
        time.sleep(0.5)
        click_first_recent_file(ctx, drawer, s)
        wait_until(lambda: sim_state(self.sim)["blocks"] != "0", 15, "the card library to hold the program")
        wait_side_menu_closed(ctx, s, "after the row")
        time.sleep(1.0)
        check(not open_boxes(ctx), f"a box opened on the load: {open_boxes(ctx)}")

    def confirm_card_shown(self, label):
        def shown():
            shot = self.ctx.shot(label)
            x, y = self.at(270, 509)
            return shot if shot.count_colour(x, y, int(430 * self.s), 4, CONFIRM_BORDER, tolerance=40) >= 300 else None
        return wait_until(shown, 10, f"the confirmation card on the main panel ({label})", interval_s=0.5)

    def confirm_card_gone(self, label):
        shot = self.ctx.shot(label)
        x, y = self.at(270, 509)
        return shot.count_colour(x, y, int(430 * self.s), 4, CONFIRM_BORDER, tolerance=40) < 30


def sample_until(sim, done, timeout_s, what, every_s=0.01):
    """The simulator's states from now until done(state) holds; fails after timeout_s."""
    samples = []
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        st = sim_state(sim)
        samples.append(st)
        if done(st):
            return samples
        time.sleep(every_s)
    last = samples[-1] if samples else {}
    check(False, f"timed out after {timeout_s:.0f} s waiting for {what} (last: work={last.get('work')} "
                 f"machine={last.get('machine')} busy={last.get('busy')})")


def first_index(values, predicate, start, what):
    for i in range(start, len(values)):
        if predicate(values[i]):
            return i
    check(False, f"never seen: {what}")


def check_z_first(samples, frame, lift_mm, what):
    """Neither X nor Y leaves its place before Z has reached lift_mm (within 0.05)."""
    x0, y0, _ = axes(samples[0], frame)
    for st in samples:
        x, y, z = axes(st, frame)
        if abs(x - x0) > 0.01 or abs(y - y0) > 0.01:
            check(z >= lift_mm - 0.05,
                  f"{what}: X/Y moved to {x:.3f}, {y:.3f} with {frame} Z at {z:.3f}, below its lift {lift_mm:.3f}")
            return
    check(False, f"{what}: X and Y never moved")


# --- A tool change the card asks for, cancelled by STOP -----------------------------

TOOL_PROGRAM = ("(tool change)\r\n"
                "G21 G90 G17\r\n"
                "G0 Z5\r\n"
                "M6 T2\r\n"
                "G0 X10\r\n"
                "M30\r\n")
TOOL_PROGRAM_FILE = "change.nc"
# T2's scenario: the head's output 5 on, a long wait for the operator, off again.
T2_STEPS = ('    <MStep t="2" a="1" p1="5" p2="1" />\r\n'
            '    <MStep t="2" a="2" p1="60000" p2="0" />\r\n'
            '    <MStep t="2" a="1" p1="5" p2="0" />\r\n')
HEAD_OUTPUT = 0x20


@scenario("1920x1080")
def cancelled_tool_change_leaves_the_tool_unknown_until_confirmed(ctx):
    # The card reaches M6 T2 and asks for the tool; the change begins on the
    # head (output 5 on) and the operator presses STOP. The program stops
    # with the spindle off, nobody can vouch for the head, so START is
    # refused until a tool key confirms which tool is down; then START runs.
    sim = ctx.start_simulator()

    def files(workdir):
        with open(os.path.join(workdir, TOOL_PROGRAM_FILE), "w", newline="") as fh:
            fh.write(TOOL_PROGRAM)
        return {"RecentFiles.xml": recent_files_text([wine_path(os.path.join(workdir, TOOL_PROGRAM_FILE))]),
                "ToolChange.xml": tool_file(1, T2_STEPS)}

    m = Machine(ctx, sim, config_text(dark=True, language=1, values=SEQ_VALUES), files)
    m.load_first_recent()
    click(ctx, *m.at(310, 685))  # START
    wait_until(lambda: sim_state(sim)["toolreq"] == "1", 30, "the card to ask for the tool at M6", interval_s=0.2)
    st = wait_until(lambda: (lambda st: st if int(st["outputs"], 16) & HEAD_OUTPUT else None)(sim_state(sim)),
                    10, "the tool change to begin on the head (output 5 on)", interval_s=0.2)
    check(st["tool"] == "2", f"the card asked for T{st['tool']}, T2 expected")
    ctx.shot("tool-1-changing")

    click(ctx, *m.at(535, 685))  # STOP
    st = wait_until(lambda: (lambda st: st if st["run"] not in ("0", "1") and st["toolreq"] == "0" else None)(
        sim_state(sim)), 10, "the card to stop the program and drop the request", interval_s=0.2)
    check(st["spindle"] == "0", "the spindle runs after the cancelled change")
    wait_until(lambda: 'ToolKnown="0"' in read_workdir_file(m.prog, "ToolChange.xml"), 5,
               "the tool file to say the tool down is not known", interval_s=0.3)
    time.sleep(1.0)
    ctx.shot("tool-2-cancelled")
    check(not open_boxes(ctx), f"a box is open after the cancel: {open_boxes(ctx)}")

    # START is refused while the tool is not known: the card gets no new run.
    before = sim_state(sim)
    click(ctx, *m.at(310, 685))
    time.sleep(3.0)
    after = sim_state(sim)
    check(after["run"] == before["run"] and after["taken"] == before["taken"] and after["work"] == before["work"],
          f"START went on with the tool not known: run {before['run']} -> {after['run']}, "
          f"taken {before['taken']} -> {after['taken']}, work {before['work']} -> {after['work']}")
    check(m.confirm_card_gone("tool-3-start-refused"), "START opened a confirmation instead of being refused")

    # The T1 key (the first of the T1 and T2 keys): the card asks whether T1 is down.
    click(ctx, *m.at(15 + 78, 285))
    m.confirm_card_shown("tool-4-which-tool")
    click(ctx, *m.at(264 + 70, 617))  # "T1 is down"
    wait_until(lambda: 'ToolKnown' not in read_workdir_file(m.prog, "ToolChange.xml"), 5,
               "the tool file to hold a known tool again", interval_s=0.3)
    text = read_workdir_file(m.prog, "ToolChange.xml")
    check('ActiveTool="1"' in text and 'p1="60000"' in text,
          "the confirmation did not keep T1 down and the scenarios on file")
    time.sleep(1.0)
    check(m.confirm_card_gone("tool-5-confirmed"), "the confirmation card stayed")

    # Now START runs the program again: the card reaches the tool change anew.
    click(ctx, *m.at(310, 685))
    wait_until(lambda: sim_state(sim)["toolreq"] == "1", 30, "the program to run again after the confirmation",
               interval_s=0.3)
    click(ctx, *m.at(535, 685))
    violations = sim.violations()
    check(violations.startswith("ok 0"), f"the simulator saw protocol violations: {violations}")


# --- The probe cycle ------------------------------------------------------------------

# G54: X 300, Y 200, Z -70 (machine mm). The sensor at X 100 Y 50, its
# learned reference 50 mm above the work zero; it switches at machine Z -21.
PROBE_ZERO = {37: 300000, 38: 200000, 39: -70000}
PROBE_FLAGS = {20: 1, 21: 1, 22: 1}
PROBE_SETTINGS = 'X="100.0000" Y="50.0000" XYValid="1" D="50.0000" DValid="1" Feed="300.0000" Travel="60.0000" NC="1"'
SENSOR_Z = -21.0
NEW_ZERO_Z = SENSOR_Z - 50.0


@scenario("1920x1080")
def probe_cycle_measures_the_zero_and_ends_above_it(ctx):
    # PROBE on the side strip, then "Measure Z zero": Z goes up to machine 0
    # before X and Y move to the sensor, the spindle stays off, Z searches
    # down and stops where the sensor switches, comes back up, the new zero
    # (contact less the reference) is stored, and the cycle ends over the
    # X/Y work zero 5 mm above the new Z zero.
    sim = ctx.start_simulator()
    for line in ("homed 1", f"position 0 0 {steps(500)}", f"position 1 0 {steps(400)}",
                 f"position 2 0 {steps(-30)}", f"sensor {steps(SENSOR_Z)} nc"):
        check(sim.command(line) == "ok", f"the simulator refused {line!r}")
    values = {**SEQ_VALUES, **PROBE_ZERO}
    m = Machine(ctx, sim, config_text(dark=True, language=1, values=values, flags=PROBE_FLAGS),
                lambda workdir: {"ToolChange.xml": tool_file(1, probe=PROBE_SETTINGS)})
    # The stored zeros reach the card after the connection: work Z counts from -70.
    wait_until(lambda: abs(axes(sim_state(sim), "work")[2] - (-30 + 70)) < 0.01, 10,
               "the card to count work Z from the stored zero", interval_s=0.3)

    strip = child_rect(m.w, m.main, "Button", 1302)
    click(ctx, strip["sx"] + int(55 * m.s), strip["sy"] + int(96 * m.s))  # PROBE
    m.confirm_card_shown("probe-1-question")
    start = sim_state(sim)
    click(ctx, *m.at(264 + 70, 617))  # "Measure Z zero"

    def ended(st):
        x, y, z = axes(st, "machine")
        return abs(x - 300) < 0.01 and abs(y - 200) < 0.01 and abs(z - (NEW_ZERO_Z + 5)) < 0.01 and st["busy"] == "0x0"

    samples = [start] + sample_until(sim, ended, 90, "the probe cycle to end 5 mm above the new zero")
    ctx.shot("probe-2-done")
    check(all(st["spindle"] == "0" for st in samples), "the spindle ran during the probe cycle")
    zs = [axes(st, "machine")[2] for st in samples]
    lifted = first_index(zs, lambda z: z >= -0.05, 0, "Z to reach machine 0 before the search")
    search = first_index(zs, lambda z: z < -1.0, lifted, "the search to go down")
    back = first_index(zs, lambda z: z >= -0.05, search, "Z back at machine 0 after the contact")
    check_z_first(samples[:search], "machine", 0.0, "the way to the sensor")
    contact = min(zs[search:back])
    check(abs(contact - SENSOR_Z) < 0.05, f"Z went down to machine {contact:.3f}, the sensor switches at {SENSOR_Z}")
    for st in samples[search:back]:
        x, y, _ = axes(st, "machine")
        check(abs(x - 100) < 0.01 and abs(y - 50) < 0.01, f"Z searched at X {x:.3f} Y {y:.3f}, not over the sensor")
    check_z_first(samples[back:], "machine", 0.0, "the way from the sensor to the work zero")
    final = samples[-1]
    check(abs(axes(final, "work")[2] - 5.0) < 0.01, f"the cycle ended at work Z {axes(final, 'work')[2]:.3f}, 5 expected")
    wait_until(lambda: f'I39="{int(NEW_ZERO_Z * 1000)}"' in read_workdir_file(m.prog, "ConfigQ7.xml"), 5,
               f"the new Z zero {NEW_ZERO_Z} to be saved", interval_s=0.3)
    time.sleep(1.0)
    check(not open_boxes(ctx), f"a box is open after the probe: {open_boxes(ctx)}")
    violations = sim.violations()
    check(violations.startswith("ok 0"), f"the simulator saw protocol violations: {violations}")


# --- Go-to-origin on a machine that is not homed ------------------------------------------

@scenario("1920x1080")
def go_to_origin_unhomed_lifts_z_first(ctx):
    # Not homed, the tool at work X 50 Y 40 Z -10 (in the work). GOTO ORIGIN
    # on the jog dial: Z rises to work Z 5 before X or Y moves (machine
    # zero means nothing on a machine that is not homed), X and Y go to 0,
    # then Z comes down to work 0.
    sim = ctx.start_simulator()
    for axis, at in ((0, 50), (1, 40), (2, -10)):
        line = f"position {axis} {steps(at)} {steps(at)}"
        check(sim.command(line) == "ok", f"the simulator refused {line!r}")
    m = Machine(ctx, sim, config_text(dark=True, language=1, values=SEQ_VALUES), None)
    jog = child_rect(m.w, m.main, "Static", 1031)
    # The dial's centre key: the dial is centred on 58 % of the panel less its Z column.
    cx = (jog["w"] - 55 * m.s) * 0.58 / 2
    cy = jog["h"] / 2 + 8 * m.s
    start = sim_state(sim)
    click(ctx, jog["sx"] + int(cx), jog["sy"] + int(cy))

    def ended(st):
        return all(abs(v) < 0.01 for v in axes(st, "work")) and st["busy"] == "0x0"

    samples = [start] + sample_until(sim, ended, 60, "go-to-origin to reach work X0 Y0 Z0")
    ctx.shot("origin-done")
    check_z_first(samples, "work", 5.0, "go-to-origin")
    highest = max(axes(st, "work")[2] for st in samples)
    check(abs(highest - 5.0) < 0.05, f"Z rose to work {highest:.3f}, the lift is work Z 5")
    lowest = min(axes(st, "work")[2] for st in samples)
    check(lowest >= -10.01, f"Z went down to work {lowest:.3f} before lifting")
    check(not open_boxes(ctx), f"a box is open after go-to-origin: {open_boxes(ctx)}")
    log(f"   {len(samples)} samples, end work={samples[-1]['work']}")


# --- A held jog key and a step-mode change ------------------------------------------

def jog_and_release(ctx, sim, change_mode=None):
    """Holds the Right arrow (X+ continuous) until X runs at a steady speed,
    presses change_mode (a point on the screen) while holding if given, and
    lets go. Returns (speed before the release in mm/s, mm X travelled
    from the release until it stood)."""
    xdotool(ctx.display, "keydown", "Right")
    try:
        wait_until(lambda: axes(sim_state(sim), "work")[0] > 2.0, 10, "X to jog while Right is held", interval_s=0.05)
        if change_mode:
            click(ctx, *change_mode)
        time.sleep(0.6)
        t0, x0 = time.monotonic(), axes(sim_state(sim), "work")[0]
        time.sleep(0.1)
        t1, x1 = time.monotonic(), axes(sim_state(sim), "work")[0]
    finally:
        xdotool(ctx.display, "keyup", "Right")
    released = axes(sim_state(sim), "work")[0]
    samples = sample_until(sim, lambda st: st["busy"] == "0x0", 15, "X to stand after the release")
    return (x1 - x0) / (t1 - t0), axes(samples[-1], "work")[0] - released


@scenario("1920x1080")
def jog_key_released_after_a_step_mode_change_stops_at_once(ctx):
    # A jog key held in continuous mode, the step mode switched to 1 mm on
    # the jog panel while the key is still down, then the key let go: the
    # axis stops at the release as it does without the switch, not only
    # when the jog watchdog notices the key is up. The plain hold and
    # release is the reference for the stopping distance.
    sim = ctx.start_simulator()
    m = Machine(ctx, sim, config_text(dark=True, language=1, values=SEQ_VALUES), None)
    jog = child_rect(m.w, m.main, "Static", 1031)
    # The step selector's "1 mm" quarter: right of the selector's centre.
    width = jog["w"] - 55 * m.s
    sel_x = width * 0.58 + 55 * m.s + width * 0.42 / 2
    sel_r = min(width * 0.42 / 2 - 10 * m.s, (jog["h"] - 100 * m.s) / 2)
    one_mm = (jog["sx"] + int(sel_x + 0.66 * sel_r), jog["sy"] + int(sel_r + 36 * m.s))
    click(ctx, *m.at(700, 400))  # the main window in front: the keyboard jog listens only then

    speed, plain = jog_and_release(ctx, sim)
    log(f"   plain release: {speed:.1f} mm/s, {plain:.2f} mm to stand")
    check(speed > 5.0, f"X jogged at {speed:.1f} mm/s only")

    speed, switched = jog_and_release(ctx, sim, change_mode=one_mm)
    ctx.shot("jog-after-switch")
    log(f"   release after the switch: {speed:.1f} mm/s, {switched:.2f} mm to stand")
    # The watchdog would stop the axis 400 ms after the release: 10 mm more at 25 mm/s.
    check(switched <= plain + speed * 0.2,
          f"after the switch to 1 mm X ran {switched:.2f} mm past the release, {plain:.2f} mm without it")

    # The switch took: in the 1 mm mode one press is one step.
    before = axes(sim_state(sim), "work")[0]
    xdotool(ctx.display, "key", "Right")
    sample_until(sim, lambda st: st["busy"] == "0x0" and abs(axes(st, "work")[0] - before - 1.0) < 0.01, 10,
                 "one 1 mm step of X")
