"""Screens to look at: every panel's main key, the MDI line, teach mode, the
side buttons, every settings page, the language and theme switches, at each
supported screen size, on the card simulator. Each step leaves a screenshot
in the artefact folder (named <scenario>-<step>.png) for a person to read;
the checks here are the ones a picture can prove: the settings window takes
the theme's background, nothing of the main window is drawn over it, and the
keys reach the card."""

import time

from guilib import MACHINE_VALUES, check, config_text, log, reference_scale, wait_until, xdotool
from scenarios import child_rect, close_by_header, scenario, sim_state, wait_card_requests, wait_main_window

# The settings window's page colour in each theme (the host's background).
SETTINGS_PAGE = {True: (0x12, 0x15, 0x1B), False: (0xF7, 0xF8, 0xFA)}
# Reference places (1920 x 1080 layout units) the steps click.
SETTINGS_ORIGIN = (20, 50)
TAB_COLUMN = {"axes": 0, "speed": 1, "options": 2, "timing": 3, "tools": 4, "firmware": 5,
              "tool offsets": 1, "work zeros": 0}
MODE_MACHINE = (835 + 95, 16 + 22)
MODE_USER = (640 + 92, 16 + 22)
CLOSE_BUTTON = (900 + 62, 72 + 21)


def press(ctx, x, y, hold_s=0.0, shot=None):
    """A click at (x, y); with hold_s the button is held that long and the
    screenshot is taken while it is held."""
    xdotool(ctx.display, "mousemove", int(x), int(y))
    time.sleep(0.3)
    if hold_s:
        xdotool(ctx.display, "mousedown", 1)
        time.sleep(hold_s)
        if shot:
            ctx.shot(shot)
        xdotool(ctx.display, "mouseup", 1)
    else:
        xdotool(ctx.display, "click", 1)
        time.sleep(0.6)
        if shot:
            ctx.shot(shot)


def jog_points(panel, s):
    """Screen points of the jog panel's keys, from the panel's own layout."""
    w, h = panel["w"], panel["h"]
    left = (w - 55 * s) * 0.58
    rw = (w - 55 * s) * 0.42
    cx, cy = left / 2, h / 2 + 8 * s
    r = min(left, h - 35 * s) / 2 - 12 * s
    ro = r - 22 * s
    rc = 0.38 * ro
    rs = min(rw / 2 - 10 * s, (h - 100 * s) / 2)
    sx, sy = left + 55 * s + rw / 2, rs + 36 * s
    mid = (rc + ro) / 2
    sel = 0.66 * rs
    at = lambda x, y: (panel["sx"] + x, panel["sy"] + y)  # noqa: E731
    return {"X+": at(cx + mid, cy), "origin": at(cx, cy), "handwheel": at(sx, sy + sel), "1 mm": at(sx + sel, sy),
            "move": at(sx, sy - sel)}


def settings_point(main, s, x, y):
    return main["sx"] + int((SETTINGS_ORIGIN[0] + x) * s), main["sy"] + int((SETTINGS_ORIGIN[1] + y) * s)


def tab_point(main, s, column):
    return settings_point(main, s, 25 + 143 * column + 68, 72 + 21)


def check_settings_face(ctx, shot, main, s, dark, what):
    """The settings window shows its page colour, also where the MENU button
    lies under its top left corner."""
    menu_overlap = settings_point(main, s, 150, 12)   # inside the MENU button's rectangle
    open_area = settings_point(main, s, 560, 30)      # the title row's free right part
    for name, (x, y) in (("under the MENU button", menu_overlap), ("beside the title", open_area)):
        got = shot.rgb(x, y)
        want = SETTINGS_PAGE[dark]
        check(all(abs(got[k] - want[k]) <= 24 for k in range(3)),
              f"{what}: the settings window {name} at ({x},{y}) is {got}, not its {'dark' if dark else 'light'} "
              f"page colour {want}")


def open_settings_from_badge(ctx, main, panel, s):
    press(ctx, panel["sx"] + int(46 * s), panel["sy"] + int(65 * s))

    def shown():
        w = ctx.query.dump()
        found = [c for c in w.children_of(main["hwnd"]) if c["class"].lower() == "static" and c["id"] == 0
                 and c["visible"] and abs(c["w"] - int(1050 * s)) <= 2]
        return found[0] if found else None

    return wait_until(shown, 20, "the settings window to open from the work-system badge", interval_s=0.5)


def walk_the_screens(ctx, width, height, language, dark):
    sim = ctx.start_simulator()
    check(sim.command("homed 1") == "ok", "the simulator did not take the homed state")
    prog = ctx.start_program(config_text(dark=dark, language=language, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main = w.main_window()
    s = reference_scale(main["cw"], main["ch"], width, height)
    wait_card_requests(sim, 100, 20)
    time.sleep(2.5)  # the settings push and the first repaints
    ctx.shot(f"01-main-{'en' if language else 'tr'}-{'dark' if dark else 'light'}")
    # Both switches first: the rest of the walk is in the other language and
    # theme, so every scenario shows the main screen in both.
    switch_theme_and_language(ctx, w, main, language, s)
    dark, language = not dark, 1 - language
    theme = "dark" if dark else "light"
    lang = "en" if language else "tr"

    panel = child_rect(w, main, "Static", 1504)
    jog = child_rect(w, main, "Static", 1031)
    spindle, feed = [c for c in w.children_of(main["hwnd"]) if c["class"].lower() == "button" and c["id"] == 1505]
    if spindle["sy"] > feed["sy"]:
        spindle, feed = feed, spindle
    strip = child_rect(w, main, "Button", 1302)
    program = child_rect(w, main, "Button", 1508)

    # Jog: X+ held (the card jogs), the selector's keys, GOTO ORIGIN hovered.
    keys = jog_points(jog, s)
    press(ctx, *keys["X+"], hold_s=0.8, shot=f"02-jog-held-{lang}-{theme}")
    press(ctx, *keys["1 mm"], shot=f"03-jog-1mm-{lang}-{theme}")
    press(ctx, *keys["handwheel"], shot=f"04-jog-handwheel-{lang}-{theme}")
    press(ctx, *keys["move"])
    xdotool(ctx.display, "mousemove", int(keys["origin"][0]), int(keys["origin"][1]))
    time.sleep(0.5)
    ctx.shot(f"05-jog-origin-hover-{lang}-{theme}")

    # Spindle START, then STOP again; the feed slider at three quarters.
    press(ctx, spindle["sx"] + int(67 * s), spindle["sy"] + spindle["h"] // 2)
    wait_until(lambda: sim_state(sim).get("spindle") not in (None, "0"), 10, "the spindle to start on the card",
               interval_s=0.3)
    ctx.shot(f"06-spindle-on-{lang}-{theme}")
    press(ctx, spindle["sx"] + int(67 * s), spindle["sy"] + spindle["h"] // 2)
    press(ctx, feed["sx"] + int(18 * s) + (feed["w"] - int(38 * s)) * 3 // 4, feed["sy"] + int(75 * s),
          shot=f"07-feed-{lang}-{theme}")

    # Side buttons: coolant on and off, then PROBE's confirmation.
    for i, name in ((2, "coolant"),):
        y = strip["sy"] + int((12 + 60 * i + 24) * s)
        press(ctx, strip["sx"] + strip["w"] // 2, y, shot=f"08-side-{name}-{lang}-{theme}")
        press(ctx, strip["sx"] + strip["w"] // 2, y)
    press(ctx, strip["sx"] + strip["w"] // 2, strip["sy"] + int((12 + 60 + 24) * s))
    time.sleep(0.8)
    ctx.shot(f"09-probe-question-{lang}-{theme}")
    xdotool(ctx.display, "key", "Escape")

    # Every settings page, USER then MACHINE (locked), then closed again.
    w = ctx.query.dump()
    open_settings_from_badge(ctx, main, panel, s)
    time.sleep(0.8)
    shot = ctx.shot(f"20-settings-work-zeros-{lang}-{theme}")
    check_settings_face(ctx, shot, main, s, dark, "WORK ZEROS")
    press(ctx, *tab_point(main, s, TAB_COLUMN["tool offsets"]), shot=f"21-settings-tool-offsets-{lang}-{theme}")
    press(ctx, *settings_point(main, s, *MODE_MACHINE), shot=f"22-settings-axes-{lang}-{theme}")
    for n, page in enumerate(("speed", "options", "timing", "tools")):
        shot = None
        press(ctx, *tab_point(main, s, TAB_COLUMN[page]), shot=f"{23 + n}-settings-{page}-{lang}-{theme}")
    x, y = tab_point(main, s, TAB_COLUMN["firmware"])
    xdotool(ctx.display, "mousemove", x, y)
    time.sleep(0.3)
    xdotool(ctx.display, "click", "--repeat", 2, "--delay", 80, 1)
    time.sleep(1.0)
    shot = ctx.shot(f"27-settings-firmware-{lang}-{theme}")
    check_settings_face(ctx, shot, main, s, dark, "FIRMWARE")
    press(ctx, *tab_point(main, s, TAB_COLUMN["axes"]))
    press(ctx, *settings_point(main, s, *MODE_USER))
    press(ctx, *settings_point(main, s, *CLOSE_BUTTON))
    time.sleep(0.8)
    violations = sim.violations()
    check(violations.startswith("ok 0"), f"the simulator saw protocol violations: {violations}")
    return w, main, prog, s, panel


def mdi_and_teach(ctx, w, main, s, lang, theme):
    """The program panel's MDI line (typed and run) and teach mode (a G0 line
    recorded), then back to AUTO."""
    program = child_rect(w, main, "Button", 1508)
    tab_w = (program["w"] - 32 * s) / 3
    tab_y = program["sy"] + int(21 * s)
    press(ctx, program["sx"] + int(10 * s + tab_w * 1.5 + 6 * s), tab_y)
    top = 34 * s
    press(ctx, program["sx"] + int(60 * s), program["sy"] + int(top + 8 * s + 60 * s + 18 * s))
    xdotool(ctx.display, "type", "--delay", "60", "G0 X5")
    time.sleep(0.3)
    ctx.shot(f"10-mdi-line-{lang}-{theme}")
    xdotool(ctx.display, "key", "Return")
    time.sleep(1.5)
    ctx.shot(f"11-mdi-ran-{lang}-{theme}")
    press(ctx, program["sx"] + int(10 * s + tab_w * 2.5 + 12 * s), tab_y)
    cw = (program["w"] - 28 * s - 16 * s) / 3
    press(ctx, program["sx"] + int(14 * s + cw / 2), program["sy"] + int(top + 156 * s + 19 * s),
          shot=f"12-teach-recorded-{lang}-{theme}")
    press(ctx, program["sx"] + int(10 * s + tab_w * 0.5), tab_y)


def switch_theme_and_language(ctx, w, main, language, s):
    """F4, then the header's TR/EN switch, each followed by a screenshot of
    the main screen. Both while the main window holds the keyboard focus (a
    settings field or the MDI line would take the keys)."""
    xdotool(ctx.display, "mousemove", main["sx"] + int(700 * s), main["sy"] + int(400 * s))
    xdotool(ctx.display, "click", 1)
    xdotool(ctx.display, "key", "F4")
    time.sleep(1.2)
    ctx.shot("02-theme-switched")
    header = child_rect(w, main, "Button", 1030)
    shot = ctx.shot("03-before-language-switch")
    y = header["sy"] + header["h"] // 2
    cyan = [x for x in range(header["sx"] + header["w"] // 2, header["sx"] + header["w"])
            if shot.count_colour(x, y, 1, 1, (3, 153, 197), tolerance=30)]
    check(cyan, "no highlighted language half in the header")
    # The switch is 70 units wide, TR then EN: the other half is beside the lit one.
    left = min(cyan)
    other = left + int(35 * s) + int(17 * s) if language == 0 else left - int(17 * s)
    xdotool(ctx.display, "mousemove", other, y)
    time.sleep(0.2)
    xdotool(ctx.display, "click", 1)
    time.sleep(1.0)
    ctx.shot("04-language-switched")


def text_walk(ctx, width, height, language, dark):
    w, main, prog, s, _ = walk_the_screens(ctx, width, height, language, dark)
    mdi_and_teach(ctx, w, main, s, "tr" if language else "en", "light" if dark else "dark")
    log(f"   screenshots of {ctx.name} in the artefact folder")
    close_by_header(ctx, ctx.query.dump(), main, prog)


# Three walks, one per supported screen size; each switches language and
# theme after its first screenshot, so together they show the main screen in
# all four pairs and the settings pages in three.
@scenario("1920x1080")
def text_screens_landscape_turkish_dark(ctx):
    text_walk(ctx, 1920, 1080, 0, True)


@scenario("1366x768")
def text_screens_small_english_dark(ctx):
    text_walk(ctx, 1366, 768, 1, True)


@scenario("1080x1920")
def text_screens_portrait_turkish_light(ctx):
    text_walk(ctx, 1080, 1920, 0, False)
