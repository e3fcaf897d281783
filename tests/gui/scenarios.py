"""The GUI scenarios. Each is a function of one Context, registered with the
screen size it runs on; it raises CheckFailed with a reason on the first
check that fails. To add one: write a function, decorate it with
@scenario("WxH"), start what it needs through the context, drive the program
with xdotool, and compare the windows, the pixels and the simulator's state
with what they must be. Whatever the program does on its own after an
action (a tick, a paint, a save) is waited for with a bound - wait_until,
eventually - never read once right after the action. The bounds are
generous for a machine loaded by other work: they only say when a wait
counts as failed and never pace a scenario that passes."""

import json
import os
import subprocess
import time

from guilib import (DEMO_UNLOCK_CODE, MACHINE_VALUES, CheckFailed, Program, Simulator, check, config_text,
                    eventually, installation_text, log, reference_children, reference_scale, scaled, screenshot,
                    stays, wait_until, xdotool)

SCENARIOS = []

DARK_BACKGROUND = (0x0C, 0x0F, 0x14)
LIGHT_BACKGROUND = (0xEB, 0xEB, 0xEB)
HEADER_ONLINE = (0x00, 0xE6, 0x78)
HEADER_OFFLINE = (0xFF, 0x3C, 0x3C)
HTCLIENT = 1


def scenario(screen):
    width, height = (int(v) for v in screen.split("x"))

    def register(fn):
        SCENARIOS.append((fn.__name__, width, height, fn))
        return fn

    return register


class Context:
    """What a scenario works with; everything it starts is stopped after it."""

    def __init__(self, name, display, wine, query, bin_dir, cardsim):
        self.name = name
        self.display = display
        self.wine = wine
        self.query = query
        self.bin_dir = bin_dir
        self.cardsim = cardsim
        self._owned = []

    def start_simulator(self):
        sim = Simulator(self.cardsim)
        self._owned.append(sim)
        return sim

    def start_program(self, config, files=None):
        prog = Program(self.wine, self.bin_dir, self.name, config, files)
        self._owned.append(prog)
        return prog

    def start_watch(self, seconds):
        """Records every visibility change of the program's top-level windows
        from before the program starts until its main window is up."""
        proc = subprocess.Popen(["wine", self.query.helper, "--watch", "Orvik_V6.exe", str(seconds)],
                                env=self.wine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._owned.append(_Proc(proc))
        time.sleep(1.0)  # the helper's own start under Wine
        return proc

    def shot(self, label):
        return screenshot(self.display, f"{self.name}-{label}")

    def close(self):
        for thing in reversed(self._owned):
            try:
                thing.close()
            except Exception as error:  # noqa: BLE001 - cleanup goes on
                log(f"   cleanup: {error}")


class _Proc:
    def __init__(self, proc):
        self.proc = proc

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


def watch_events(proc, timeout_s):
    try:
        out, _ = proc.communicate(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    return [json.loads(line) for line in out.decode("utf-8", errors="replace").splitlines()
            if line.startswith("{")]


def wait_main_window(ctx, timeout_s=60):
    def ready():
        w = ctx.query.dump()
        main = w.main_window()
        return w if main and main["visible"] and main["maximized"] else None
    return wait_until(ready, timeout_s, "the main window shown maximised", interval_s=0.3)


def check_splash_came_and_went(events):
    """The splash shows, then hides, and the main window comes up maximised
    no earlier than the splash. Events follow a window by its handle (a
    hidden window's text may not be readable at that moment)."""
    first = [e for e in events if e["class"] == "Static" and e["text"] == "TALVEX CNC CONTROLLER" and e["visible"]]
    check(first, "the splash was never seen visible")
    splash = first[0]["hwnd"]
    shown_t = first[0]["t"]
    hidden = [e for e in events if e["hwnd"] == splash and not e["visible"] and e["t"] > shown_t]
    check(hidden, "the splash did not close")
    main_up = [e for e in events if e["class"] == "WinDrawWin32Class" and e["visible"] and e["maximized"]]
    check(main_up, "the main window was never seen maximised")
    check(main_up[0]["t"] >= hidden[0]["t"], "the main window came up before the splash closed")
    return shown_t, hidden[0]["t"]


def check_layout(windows, screen_w, screen_h):
    main = windows.main_window()
    check(main is not None, "no main window")
    check((main["sx"], main["sy"], main["w"], main["h"]) == (0, 0, screen_w, screen_h),
          f"main window at {main['sx']},{main['sy']} {main['w']}x{main['h']}, not the whole screen")
    s = reference_scale(main["cw"], main["ch"], screen_w, screen_h)
    children = windows.children_of(main["hwnd"])
    for name, cls, cid, *rect in reference_children(screen_w, screen_h):
        want = scaled(rect, s)
        found = [c for c in children if c["class"].lower() == cls.lower() and c["id"] == cid
                 and (c["x"], c["y"], c["w"], c["h"]) == want]
        if not found:
            near = [(c["x"], c["y"], c["w"], c["h"]) for c in children
                    if c["class"].lower() == cls.lower() and c["id"] == cid]
            raise CheckFailed(f"{name}: expected {want} at scale {s:.4f}, found {near}")
        # Every visible child lies inside the client area: nothing is pushed off screen.
        c = found[0]
        if c["visible"]:
            check(c["x"] >= 0 and c["y"] >= 0 and c["x"] + c["w"] <= main["cw"] and c["y"] + c["h"] <= main["ch"],
                  f"{name} at {want} leaves the {main['cw']}x{main['ch']} client area")
    return main, s


def child_rect(windows, main, cls, cid):
    for c in windows.children_of(main["hwnd"]):
        if c["class"].lower() == cls.lower() and c["id"] == cid:
            return c
    raise CheckFailed(f"no child {cls} {cid}")


def check_panel_background(shot, windows, main, colour, what):
    """The main panel paints the preview over its whole area in the theme's
    light or dark variant: a strip of it away from its cards must be as
    light or as dark as the theme background."""
    panel = child_rect(windows, main, "Static", 1504)
    x, y = panel["sx"] + panel["w"] // 10, panel["sy"] + panel["h"] * 3 // 4
    def luma(rgb):
        return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]
    want_light = luma(colour) > 128
    samples = [luma(shot.rgb(x + dx, y + dy)) for dx in range(0, 40, 4) for dy in range(0, 10, 2)]
    light = sum(1 for v in samples if v > 128)
    ok = light >= len(samples) * 9 // 10 if want_light else light <= len(samples) // 10
    check(ok, f"{what}: main panel at ({x},{y}) is {shot.rgb(x, y)}, not a {'light' if want_light else 'dark'} face")


def check_header_state(shot, windows, main, colour, what):
    """The header's three lamps carry the link state's accent colour."""
    header = child_rect(windows, main, "Button", 1030)
    n = shot.count_colour(header["sx"], header["sy"], header["w"] // 8, header["h"], colour, tolerance=30)
    check(n >= 12, f"{what}: header shows {n} pixels of {colour} near its lamps")


def wait_card_requests(sim, at_least, timeout_s):
    return wait_until(lambda: sim.counters().get("requests", 0) >= at_least, timeout_s,
                      f"the simulator to see {at_least} requests")


def wait_settings_pushed(sim, timeout_s=20):
    """The settings push, 2 s after the connection, replaces the card
    library's defaults: the G0 velocity of MACHINE_VALUES, 6000 mm/min at
    640 steps/mm, reaches the card."""
    wait_until(lambda: sim.command("setting 4") == "ok value=64000 taken=1", timeout_s,
               "the settings push to bring the G0 velocity to the card", interval_s=0.5)


def wait_connected_and_pushed(sim, timeout_s=20):
    """The program connected (the simulator has seen 100 requests) and its
    settings pushed: a program can be loaded and run."""
    wait_card_requests(sim, 100, timeout_s)
    wait_settings_pushed(sim)


def wait_face(ctx, windows, main, label, background=None, header=None, timeout_s=10):
    """Screenshots until the main panel shows the theme's face and the
    header the link state's colour (either may be left out); the last one."""
    def face():
        shot = ctx.shot(label)
        if background is not None:
            check_panel_background(shot, windows, main, background, "theme")
        if header is not None:
            check_header_state(shot, windows, main, header, "link state")
        return shot
    return eventually(face, timeout_s)


def close_by_header(ctx, windows, main, prog):
    """A click on the header's close button ends the program cleanly."""
    header = child_rect(windows, main, "Button", 1030)
    x = header["sx"] + header["w"] - max(4, header["h"] // 2)
    y = header["sy"] + header["h"] // 2
    xdotool(ctx.display, "mousemove", x, y)
    time.sleep(0.2)
    xdotool(ctx.display, "click", 1)
    clicked = time.monotonic()
    code = prog.wait_exit(30)
    log(f"   closed {time.monotonic() - clicked:.1f} s after the click")
    check(code == 0, f"the program ended with exit code {code}")


# --- Scenarios --------------------------------------------------------------------


@scenario("1920x1080")
def startup_landscape_dark_turkish(ctx):
    sim = ctx.start_simulator()
    watch = ctx.start_watch(55)
    prog = ctx.start_program(config_text(dark=True, language=0, values=MACHINE_VALUES))
    events = watch_events(watch, 60)
    shown, hidden = check_splash_came_and_went(events)
    log(f"   splash visible from {shown} ms to {hidden} ms of the watch")
    w = wait_main_window(ctx)
    splash = w.splash()
    check(splash and (splash["sx"], splash["sy"], splash["w"], splash["h"]) == (460, 90, 1000, 700),
          f"splash rectangle {splash and (splash['sx'], splash['sy'], splash['w'], splash['h'])}")
    main, s = check_layout(w, 1920, 1080)
    check(abs(s - 1.0) < 1e-9, f"scale {s} on the reference screen")
    popup = w.top("Static", "UYARI..!")
    check(popup, "the alarm-source popup is not titled in Turkish")
    wait_card_requests(sim, 50, 30)
    wait_face(ctx, w, main, "main", DARK_BACKGROUND, HEADER_ONLINE)
    check(w.message_windows("Talvex_JogKeyWnd"), "no jog-key window")
    boxes = [r for r in w.top("Talvex_TMsgBox") if r["visible"]]
    check(not boxes, f"a box is open after a normal start: {boxes and boxes[0]['text']}")
    close_by_header(ctx, w, main, prog)
    connections = sim.counters().get("connections", 0)
    check(connections == 1, f"the simulator saw {connections} connections, one expected")
    violations = sim.violations()
    check(violations.startswith("ok 0"), f"the simulator saw protocol violations: {violations}")


@scenario("1366x768")
def startup_small_light_english(ctx):
    sim = ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=False, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    splash = w.splash()
    check(splash and (splash["sx"], splash["sy"]) == (180, 60), "splash not at (180, 60) on a 1366x768 screen")
    main, s = check_layout(w, 1366, 768)
    check(abs(s - 768 / 1080) < 1e-9, f"scale {s}: the height ratio must win on 1366x768")
    check(w.top("Static", "WARNING..!"), "the alarm-source popup is not titled in English")
    wait_card_requests(sim, 50, 30)
    wait_face(ctx, w, main, "main", LIGHT_BACKGROUND, HEADER_ONLINE)
    close_by_header(ctx, w, main, prog)


@scenario("1080x1920")
def startup_portrait(ctx):
    sim = ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    splash = w.splash()
    check(splash and (splash["sx"], splash["sy"]) == (40, 510), "splash not at (40, 510) on a portrait screen")
    main, s = check_layout(w, 1080, 1920)
    check(abs(s - 1.0) < 1e-9, f"scale {s} on the portrait reference screen")
    wait_card_requests(sim, 50, 30)
    wait_face(ctx, w, main, "main", DARK_BACKGROUND)
    close_by_header(ctx, w, main, prog)


@scenario("1366x768")
def first_start_warning_keeps_layout_scaled(ctx):
    # No settings file: the pulse/pitch warning opens during start-up. The
    # splash still hands over to the main window, scaled, behind the box.
    ctx.start_simulator()
    prog = ctx.start_program(None)

    def box_and_main():
        w = ctx.query.dump()
        main = w.main_window()
        boxes = [r for r in w.top() if r["visible"] and r["class"] not in ("WinDrawWin32Class", "IME")]
        return w if main and main["visible"] and main["maximized"] and boxes else None

    w = wait_until(box_and_main, 25, "the warning box over the maximised main window", interval_s=0.3)
    check_layout(w, 1366, 768)
    ctx.shot("warning")
    xdotool(ctx.display, "key", "Return")

    def box_gone():
        d = ctx.query.dump()
        return d if not [r for r in d.top() if r["visible"] and r["class"] not in ("WinDrawWin32Class", "IME")] else None

    wait_until(box_gone, 10, "the warning box to close on Enter", interval_s=0.3)
    stays(prog.running, 2, "the program ended when the box closed")


@scenario("1920x1080")
def card_absent_then_present(ctx):
    # Without a card the header waits; once the card answers, the monitor
    # connects within a few of its 1500 ms periods.
    prog = ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main = w.main_window()
    wait_face(ctx, w, main, "waiting", header=HEADER_OFFLINE)
    sim = ctx.start_simulator()
    wait_card_requests(sim, 50, 30)
    wait_face(ctx, w, main, "connected", header=HEADER_ONLINE)
    close_by_header(ctx, w, main, prog)


HANDWHEEL_YELLOW = (244, 192, 32)  # the pendant's housing in image/Handweel.png


@scenario("1920x1080")
def jog_panel_shows_the_handwheel_picture(ctx):
    # The jog panel draws image/Handweel.png from the working directory, as
    # an installation's folder holds it, under its HANDWHEEL selector key.
    # Its signal yellow is no other colour of the panel.
    ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main = w.main_window()
    jog = child_rect(w, main, "Static", 1031)

    def picture_shown():
        shot = ctx.shot("jog-panel")
        n = shot.count_colour(jog["sx"], jog["sy"], jog["w"], jog["h"], HANDWHEEL_YELLOW, tolerance=24)
        check(n >= 40, f"the jog panel shows {n} pixels of the handwheel picture's yellow, 40 or more expected")

    eventually(picture_shown, 10)
    close_by_header(ctx, w, main, prog)


@scenario("1920x1080")
def panels_keep_their_face_and_the_focus(ctx):
    sim = ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=0, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main = w.main_window()
    # The panels' faces are compared before and under a press: the
    # connection and the settings push that change them come first.
    wait_settings_pushed(sim)
    wait_face(ctx, w, main, "before-clicks", DARK_BACKGROUND, HEADER_ONLINE)
    before = ctx.shot("before-clicks")
    for cls, cid in (("Button", 1505), ("Button", 1508), ("Button", 1302)):
        panel = child_rect(w, main, cls, cid)
        # A press on a spot of the panel that is no key of its own: the
        # panels' keys show their pressed look, the rest must keep the face.
        x, y = panel["sx"] + 6, panel["sy"] + panel["h"] - 4
        xdotool(ctx.display, "mousemove", x, y)
        xdotool(ctx.display, "click", "--repeat", 2, "--delay", 80, 1)
        xdotool(ctx.display, "mousedown", 1)
        time.sleep(0.2)
        held = ctx.shot(f"held-{cid}")
        xdotool(ctx.display, "mouseup", 1)
        # While pressed, the panel shows its own face, not a button's.
        same = sum(1 for dx in range(0, 60, 3) for dy in range(0, 30, 3)
                   if held.rgb(x + dx, y - dy) == before.rgb(x + dx, y - dy))
        check(same >= 190, f"panel {cid} changed its face under a press ({same} of 200 pixels kept)")
        focus = json.loads(ctx.query.ask("--focus", main["hwnd"]))
        check(focus["focus"] in (main["hwnd"], "0000000000000000"),
              f"panel {cid} took the focus ({focus['focus']}) from the main window")
        check(focus["focus"] != panel["hwnd"], f"panel {cid} has the focus")
    for title in ("UYARI..!",):
        popup = w.top("Static", title)[0]
        hit = int(ctx.query.ask("--hittest", popup["hwnd"], popup["sx"] + popup["w"] // 2,
                                popup["sy"] + popup["h"] // 2))
        check(hit == HTCLIENT, f"the alarm-source popup answers hit test {hit}, not a client area")
    overlay = [r for r in w.top("Static", "") if (r["w"], r["h"]) == (680, 500)]
    check(overlay, "no alarm overlay")
    hit = int(ctx.query.ask("--hittest", overlay[0]["hwnd"], overlay[0]["sx"] + 340, overlay[0]["sy"] + 250))
    check(hit == HTCLIENT, f"the alarm overlay answers hit test {hit}, not a client area")
    close_by_header(ctx, w, main, prog)


@scenario("1920x1080")
def f2_window_rescales_every_child(ctx):
    ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main = w.main_window()
    xdotool(ctx.display, "mousemove", 500, 400)
    xdotool(ctx.display, "click", 1)  # the main panel: the main window keeps the focus
    time.sleep(0.3)
    xdotool(ctx.display, "key", "F2")

    def resized():
        d = ctx.query.dump()
        m = d.main_window()
        return d if m and (m["w"], m["h"]) == (1366, 768) else None

    d = wait_until(resized, 10, "F2 to make the window 1366x768", interval_s=0.3)

    # The main window takes its new size before its size handler has moved
    # every child, so the children are waited for, not read at once.
    def misplaced(d):
        m = d.main_window()
        s = reference_scale(m["cw"], m["ch"], 1920, 1080)
        for name, cls, cid, *rect in reference_children(1920, 1080):
            want = scaled(rect, s)
            if not [c for c in d.children_of(m["hwnd"]) if c["class"].lower() == cls.lower() and c["id"] == cid
                    and (c["x"], c["y"], c["w"], c["h"]) == want]:
                return f"{name} not at {want} after F2"
        return None

    deadline = time.monotonic() + 5
    while (problem := misplaced(d)) and time.monotonic() < deadline:
        time.sleep(0.3)
        d = ctx.query.dump()
    check(problem is None, problem or "")
    m = d.main_window()
    # The shrunk panels are painted anew: the main panel's border runs along
    # its new bottom edge, set off from the preview just inside it.
    panel = child_rect(d, m, "Static", 1504)
    x0, span = panel["sx"] + 40, panel["w"] - 80
    def differs(a, b):
        return max(abs(a[i] - b[i]) for i in range(3)) > 12

    def border_at_new_edge():
        shot = ctx.shot("f2")
        edge = None
        for inset in (1, 2, 3, 4):
            y = panel["sy"] + panel["h"] - inset
            n = sum(1 for x in range(x0, x0 + span, 2) if differs(shot.rgb(x, y), shot.rgb(x, y - 10)))
            edge = n if edge is None else max(edge, n)
        check(edge >= (span // 2) * 7 // 10,
              f"the main panel's border is not at its new bottom edge ({edge} of {span // 2} px)")

    eventually(border_at_new_edge, 10)
    xdotool(ctx.display, "key", "F3")
    back = wait_main_window(ctx, 10)
    check_layout(back, 1920, 1080)
    close_by_header(ctx, back, back.main_window(), prog)


@scenario("1366x768")
def minimised_window_keeps_the_layout(ctx):
    # The header's minimise button; while minimised the children keep their
    # scaled rectangles (no zero scale), and a restore shows them unchanged.
    ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main, s = check_layout(w, 1366, 768)
    header = child_rect(w, main, "Button", 1030)
    x = header["sx"] + header["w"] - int(42 * s) - int(21 * s)
    xdotool(ctx.display, "mousemove", x, header["sy"] + header["h"] // 2)
    time.sleep(0.2)
    xdotool(ctx.display, "click", 1)

    def minimised():
        d = ctx.query.dump()
        m = d.main_window()
        return d if m and m["minimized"] else None

    d = wait_until(minimised, 10, "the minimise button to minimise the main window", interval_s=0.3)
    m = d.main_window()
    for name, cls, cid, *rect in reference_children(1366, 768):
        want = scaled(rect, s)
        found = [c for c in d.children_of(m["hwnd"]) if c["class"].lower() == cls.lower() and c["id"] == cid
                 and (c["w"], c["h"]) == (want[2], want[3])]
        check(found, f"{name} lost its size {want[2]}x{want[3]} while minimised")
    ctx.query.ask("--restore", m["hwnd"])
    back = wait_until(lambda: (lambda d: d if d.main_window() and not d.main_window()["minimized"]
                               and d.main_window()["visible"] else None)(ctx.query.dump()),
                      10, "the main window to be restored", interval_s=0.3)
    check_layout(back, 1366, 768)
    close_by_header(ctx, back, back.main_window(), prog)


@scenario("1920x1080")
def header_language_switch_relabels_and_saves(ctx):
    # A click on EN in the header's TR/EN switch: English texts (the popup's
    # title follows) and the language saved to ConfigQ7.xml, the rest kept.
    ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=0, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main = w.main_window()
    header = child_rect(w, main, "Button", 1030)
    y = header["sy"] + header["h"] // 2

    def highlighted_half():
        # The highlighted half of the switch is the only solid cyan in the header.
        shot = ctx.shot("turkish")
        cyan = [x for x in range(header["sx"] + header["w"] // 2, header["sx"] + header["w"])
                if shot.count_colour(x, y, 1, 1, (3, 153, 197), tolerance=30)]
        check(cyan, "no highlighted language half in the header")
        return cyan

    tr_left = min(eventually(highlighted_half, 10))
    xdotool(ctx.display, "mousemove", tr_left + 35 + 17, y)  # the EN half, 35 px to the right at scale 1
    time.sleep(0.2)
    xdotool(ctx.display, "click", 1)
    wait_until(lambda: ctx.query.dump().top("Static", "WARNING..!"), 10, "the popup title in English",
               interval_s=0.3)

    def saved():
        with open(os.path.join(prog.workdir, "ConfigQ7.xml"), newline="") as fh:
            text = fh.read()
        check('Language="1"' in text, "the language was not saved")
        return text

    text = eventually(saved, 10)
    check('IsDarkMode="1"' in text and ' I0="3200"' in text, "the save did not keep theme and settings")
    ctx.shot("english")
    close_by_header(ctx, w, main, prog)


@scenario("768x1366")
def portrait_laptop_shows_every_panel(ctx):
    # Neither reference screen: taller than wide, so the portrait layout,
    # scaled by the smaller ratio, with every panel on screen.
    ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main, s = check_layout(w, 768, 1366)
    check(abs(s - min(768 / 1080, 1366 / 1920)) < 1e-9, f"scale {s}")
    time.sleep(0.5)
    ctx.shot("main")
    close_by_header(ctx, w, main, prog)


@scenario("1366x768")
def damaged_settings_file_is_reported_and_kept(ctx):
    # A settings file cut in the middle of its settings line: the operator
    # is told, the program runs on, and the file is not overwritten.
    ctx.start_simulator()
    whole = config_text(dark=True, language=1, values=MACHINE_VALUES)
    cut = whole[: len(whole) // 2]
    prog = ctx.start_program(cut)

    def open_boxes(d):
        return [r for r in d.top("Talvex_TMsgBox") if r["visible"]]

    w = wait_until(lambda: (lambda d: d if open_boxes(d) and d.main_window() else None)(ctx.query.dump()),
                   25, "a box about the damaged settings file", interval_s=0.3)
    ctx.shot("damaged")
    # The notice, the pulse/pitch warning of the unread values and, once the
    # card is connected, the settings push refusing to send what could not be
    # read (its invalid-file box; no supervision starts): close every box
    # that shows until the push's box has shown and none has for 3 s.
    deadline = time.monotonic() + 40
    quiet_since = None
    push_refused = False
    while time.monotonic() < deadline:
        boxes = open_boxes(ctx.query.dump())
        if boxes:
            quiet_since = None
            for box in boxes:
                push_refused = push_refused or box["text"] == "WARNING..! INVALID FILE"
                ctx.query.ask("--close", box["hwnd"])
        elif quiet_since is None:
            quiet_since = time.monotonic()
        elif push_refused and time.monotonic() - quiet_since > 3:
            break
        time.sleep(0.5)
    check(push_refused, "the settings push did not refuse the damaged file")
    check(quiet_since is not None and not open_boxes(ctx.query.dump()), "the boxes did not close")
    check(prog.running(), "the program ended after the boxes")
    main = wait_main_window(ctx, 15).main_window()
    with open(os.path.join(prog.workdir, "ConfigQ7.xml"), newline="") as fh:
        check(fh.read() == cut, "the damaged settings file was changed")
    w = ctx.query.dump()
    close_by_header(ctx, w, main, prog)
    with open(os.path.join(prog.workdir, "ConfigQ7.xml"), newline="") as fh:
        check(fh.read() == cut, "closing the program rewrote the damaged settings file")


# --- The main road: a program loaded from the recent list, started and run ---

# A small square pass: rapid to the corner, down, a square at feed, back up.
# Every move lies well inside the table; the card runs its 8 motion lines.
ROAD_PROGRAM = ("(main road)\r\n"
                "G21 G90 G17\r\n"
                "G0 Z5\r\n"
                "G0 X10 Y10\r\n"
                "G1 Z-1 F300\r\n"
                "G1 X30 F900\r\n"
                "G1 Y30\r\n"
                "G1 X10\r\n"
                "G1 Y10\r\n"
                "G0 Z5\r\n"
                "M30\r\n")
ROAD_FILE = "road.nc"
ROAD_LINES = 11
ROAD_CARD_BLOCKS = 8
ROAD_END_STEPS = ("6400", "6400", "3200")  # X10 Y10 Z5 at 640 steps/mm
# MACHINE_VALUES with the planner's corner acceleration at the card
# library's own default (200 plans every corner to a crawl of a few mm/min)
# and a lower entry speed.
ROAD_VALUES = {**MACHINE_VALUES, 12: 150, 18: 25000}
# The T2 head is down (no tool change in the program: the start-tool check asks).
ROAD_TOOL_FILE = ('<?xml version="1.0" encoding="utf-8"?>\r\n'
                  '<ToolChange ActiveTool="2" Version="2">\r\n'
                  '    <NoSteps />\r\n'
                  '    <Probe X="0.0000" Y="0.0000" XYValid="0" D="0.0000" DValid="0" Feed="50.0000"'
                  ' Travel="60.0000" NC="1" />\r\n'
                  '</ToolChange>\r\n')
LISTING_HIGHLIGHT = (9, 51, 30)   # the program panel's current-line band, dark theme
START_GREEN = (44, 124, 74)       # START's face, mid height
CONFIRM_BORDER = (0xE6, 0x96, 0x00)


def wine_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


def recent_files_text(paths):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<RecentFiles>"]
    lines += [f'    <File T="0" P="{p}" />' for p in paths]
    lines.append("</RecentFiles>")
    return "".join(line + "\r\n" for line in lines)


def sim_state(sim):
    """The simulator's state line as a dict of text values."""
    reply = sim.command("state")
    check(reply.startswith("ok"), f"the simulator's state: {reply}")
    return dict(item.split("=", 1) for item in reply.split()[1:] if "=" in item)


def click(ctx, x, y):
    xdotool(ctx.display, "mousemove", x, y)
    time.sleep(0.3)
    xdotool(ctx.display, "click", 1)


def open_boxes(ctx):
    return [r for r in ctx.query.dump().top("Talvex_TMsgBox") if r["visible"]]


def listing_highlight_rows(shot, listing):
    """The y centres of the program panel's highlighted row bands."""
    x = listing["sx"] + listing["w"] * 3 // 4
    ys = [y for y in range(listing["sy"], listing["sy"] + listing["h"])
          if shot.count_colour(x, y, 1, 1, LISTING_HIGHLIGHT, tolerance=6)]
    bands, start = [], None
    for a, b in zip([None] + ys, ys + [None]):
        if start is None:
            start = b
        elif b is None or b != a + 1:
            bands.append((start + a) / 2)
            start = b
    return bands


def side_menu_drawer(ctx, s):
    """The side menu's drawer when it is shown: 352 wide at scale 1, at the left edge."""
    found = [r for r in ctx.query.dump().top() if r["visible"] and r["w"] == int(352 * s) and r["sx"] == 0]
    return found[0] if found else None


def open_side_menu(ctx, w, main, s):
    """A click on MENU opens the drawer (moving and clicking at once: resting
    on the button opens it by itself, and a click then closes it again)."""
    menu = child_rect(w, main, "Static", 0)
    xdotool(ctx.display, "mousemove", menu["sx"] + menu["w"] // 2, menu["sy"] + menu["h"] // 2, "click", 1)
    return wait_until(lambda: side_menu_drawer(ctx, s), 10, "the side menu to slide open", interval_s=0.3)


def click_first_recent_file(ctx, drawer, s):
    """A click on the first row of the open side menu's recent list, which
    loads that program."""
    click(ctx, drawer["sx"] + int(14 * s) + int(324 * s) // 2, drawer["sy"] + int(196 * s) + int(54 * s) // 2)


def wait_side_menu_closed(ctx, s, what=""):
    wait_until(lambda: not side_menu_drawer(ctx, s), 10, f"the side menu to close {what}".strip(), interval_s=0.3)


def panel_point(panel, s, x, y):
    return panel["sx"] + int(x * s), panel["sy"] + int(y * s)


@scenario("1920x1080")
def main_road_runs_a_program_to_its_end(ctx):
    # Like an operator: the program starts with its settings, the card
    # connects and takes them, a program is loaded from the side menu's
    # recent list, START is pressed, the start-tool question is answered
    # with the head that is down, and the card runs the program to its end.
    # The machine is homed with Z 50 mm below its top, so the Z upper-limit
    # check runs and passes.
    sim = ctx.start_simulator()
    check(sim.command("homed 1") == "ok" and sim.command("position 2 0 -32000") == "ok",
          "the simulator did not take the homed state and Z's position")

    def files(workdir):
        with open(os.path.join(workdir, ROAD_FILE), "w", newline="") as fh:
            fh.write(ROAD_PROGRAM)
        return {"RecentFiles.xml": recent_files_text([wine_path(os.path.join(workdir, ROAD_FILE))]),
                "ToolChange.xml": ROAD_TOOL_FILE}

    prog = ctx.start_program(config_text(dark=True, language=1, values=ROAD_VALUES), files)
    w = wait_main_window(ctx)
    main = w.main_window()
    s = reference_scale(main["cw"], main["ch"], 1920, 1080)
    panel = child_rect(w, main, "Static", 1504)
    listing = child_rect(w, main, "Button", 1508)
    wait_connected_and_pushed(sim, 30)
    wait_face(ctx, w, main, "1-connected", DARK_BACKGROUND, HEADER_ONLINE)
    check(not open_boxes(ctx), "a box is open after the connection")

    drawer = open_side_menu(ctx, w, main, s)
    time.sleep(0.5)
    ctx.shot("2-menu")
    click_first_recent_file(ctx, drawer, s)
    wait_until(lambda: sim_state(sim)["blocks"] == str(ROAD_CARD_BLOCKS), 15,
               f"the card library to hold the program's {ROAD_CARD_BLOCKS} card blocks")
    wait_side_menu_closed(ctx, s, "after the row")
    check(not open_boxes(ctx), f"a box opened on the load: {open_boxes(ctx)}")

    def one_highlighted_row(label, what):
        bands = listing_highlight_rows(ctx.shot(label), listing)
        check(len(bands) == 1, f"the listing shows {len(bands)} highlighted rows {what}, one expected")
        return bands[0]

    first_row = eventually(lambda: one_highlighted_row("3-loaded", "after the load"), 10)

    # START: the start-tool question comes up on the main panel.
    click(ctx, *panel_point(panel, s, 310, 685))

    def confirm_shown():
        shot = ctx.shot("4-confirmation")
        x, y = panel_point(panel, s, 270, 509)
        return shot if shot.count_colour(x, y, int(430 * s), 4, CONFIRM_BORDER, tolerance=40) >= 300 else None

    wait_until(confirm_shown, 10, "the start-tool confirmation on the main panel", interval_s=0.5)
    check(sim_state(sim)["run"] == "0", "the card started before the question was answered")
    # "Start with T2": the head that is down.
    click(ctx, *panel_point(panel, s, 264 + 150 + 70, 617))
    wait_until(lambda: sim_state(sim)["run"] != "0", 20, "the card to start the program", interval_s=0.3)
    st = sim_state(sim)
    log(f"   started: {' '.join(f'{k}={st[k]}' for k in ('run', 'work', 'lines', 'taken'))}")

    def start_green_pixels(label):
        shot = ctx.shot(label)
        x, y = panel_point(panel, s, 260, 685)
        return shot.count_colour(x, y, int(100 * s), 3, START_GREEN, tolerance=25)

    # While the card runs, START turns into PAUSE (the panel repaints from
    # the supervisor, a moment after the card started). A card that ends
    # first leaves nothing to see.
    def pause_face_or_end():
        if start_green_pixels("5-running") < 30:
            return "pause"
        return "ended" if sim_state(sim)["run"] != "1" else None

    seen = wait_until(pause_face_or_end, 15, "START to turn into PAUSE while the card runs", interval_s=0.5)
    if seen == "ended":
        log("   the card finished before PAUSE was seen")

    # The card runs to the end of the program.
    wait_until(lambda: sim_state(sim)["run"] == "2", 120, "the card to finish the program", interval_s=1.0)
    st = sim_state(sim)
    check(st["lines"] == str(ROAD_CARD_BLOCKS) and st["taken"] == str(ROAD_CARD_BLOCKS),
          f"the card ran {st['lines']} lines and took {st['taken']} blocks, {ROAD_CARD_BLOCKS} expected")
    check(tuple(st["work"].split(",")[:3]) == ROAD_END_STEPS, f"the card ended at {st['work']}")
    # The program switches the spindle off on its tick after the card's end.
    wait_until(lambda: sim_state(sim)["spindle"] == "0", 5, "the spindle to stop after the end", interval_s=0.2)

    wait_until(lambda: start_green_pixels("6-end") >= 100, 15, "START to show its idle face after the end",
               interval_s=1.0)
    row_height = int(int(16 * s) * 1.8)

    def listing_at_last_line():
        moved = round((one_highlighted_row("6-end", "at the end") - first_row) / row_height)
        # The last line the card ran is the final G0 Z5, line 10 of 11.
        check(moved == ROAD_LINES - 2, f"the listing's current line moved {moved} rows, {ROAD_LINES - 2} expected")

    eventually(listing_at_last_line, 10)
    check(not open_boxes(ctx), f"a box is open at the end: {open_boxes(ctx)}")
    violations = sim.violations()
    check(violations.startswith("ok 0"), f"the simulator saw protocol violations: {violations}")

    # Closing saves the finished part in the counters.
    close_by_header(ctx, ctx.query.dump(), main, prog)
    with open(os.path.join(prog.workdir, "ConfigQ7.xml"), newline="") as fh:
        text = fh.read()
    check('PartCount="1"' in text, "the finished program was not counted as a part")


# --- The demo's installation file opens the MACHINE settings ---

ES_READONLY = 0x0800
SETTINGS_SIZE = (1050, 640)   # the settings window at scale 1
MACHINE_MODE_BUTTON = 2031
UNLOCK_KEY = 4111
FIRST_AXIS_FIELD = 3000       # X PULSE on the AXES page, locked while the lock is closed


def child_by_id(windows, parent, cid):
    found = [c for c in windows.children_of(parent["hwnd"]) if c["id"] == cid]
    check(found, f"no child {cid} of {parent['class']} {parent['hwnd']}")
    return found[0]


def click_child(ctx, child):
    click(ctx, child["sx"] + child["w"] // 2, child["sy"] + child["h"] // 2)


@scenario("1920x1080")
def demo_installation_code_opens_the_machine_settings(ctx):
    # The Installation.xml the demo writes: its unlock code, typed on the
    # MACHINE page's keypad, opens the machine settings for editing.
    ctx.start_simulator()
    prog = ctx.start_program(config_text(dark=True, language=1, values=MACHINE_VALUES),
                             lambda workdir: {"Installation.xml": installation_text(unlock_code=DEMO_UNLOCK_CODE)})
    w = wait_main_window(ctx)
    main = w.main_window()
    s = reference_scale(main["cw"], main["ch"], 1920, 1080)
    drawer = open_side_menu(ctx, w, main, s)
    time.sleep(0.5)
    # Settings, the second command; no recent files above it.
    click(ctx, drawer["sx"] + int(14 * s) + (drawer["w"] - int(28 * s)) // 2,
          drawer["sy"] + int(30 * s) + int(196 * s) + int(16 * s) + int(66 * s) // 2)

    def settings_window():
        d = ctx.query.dump()
        m = d.main_window()
        found = [c for c in d.children_of(m["hwnd"]) if c["visible"] and c["class"].lower() == "static"
                 and (c["w"], c["h"]) == scaled(SETTINGS_SIZE, s)]
        return (d, found[0]) if found else None

    d, settings = wait_until(settings_window, 10, "the settings window to show", interval_s=0.3)
    click_child(ctx, child_by_id(d, settings, MACHINE_MODE_BUTTON))

    def machine_page():
        d, settings = settings_window() or (None, None)
        check(settings is not None, "the settings window closed")
        keypad = [c for c in d.children_of(settings["hwnd"]) if c["id"] == UNLOCK_KEY and c["visible"]]
        check(keypad, "the MACHINE page's keypad is not shown")
        return d, settings

    d, settings = eventually(machine_page, 10)
    field = child_by_id(d, settings, FIRST_AXIS_FIELD)
    check(field["style"] & ES_READONLY, "the machine settings can be edited before the lock is opened")
    for digit in DEMO_UNLOCK_CODE:
        click_child(ctx, child_by_id(d, settings, 4100 + int(digit)))
    click_child(ctx, child_by_id(d, settings, UNLOCK_KEY))

    def unlocked():
        boxes = open_boxes(ctx)
        check(not boxes, f"a box opened on Unlock: {boxes and boxes[0]['text']}")
        field = child_by_id(ctx.query.dump(), settings, FIRST_AXIS_FIELD)
        check(not field["style"] & ES_READONLY, "the machine settings stay read-only after the demo's code")

    eventually(unlocked, 10)
    ctx.shot("unlocked")
    close_by_header(ctx, ctx.query.dump(), main, prog)
