"""GUI scenarios of the settings and firmware maintenance: a firmware update
run end to end on the simulated card's boot loader, and an image that is
refused before the card is asked into boot mode.

Both run the program from a folder of their own, so that its Installation.xml
(the unlock code, the boot loader's key, the developer switch) is this
scenario's, and so that the developer check finds no project folder to
write a header into."""

import os
import shutil
import tempfile
import time

from guilib import MACHINE_VALUES, Program, check, config_text, log, reference_scale, wait_until, xdotool
from scenarios import (open_side_menu, scenario, wait_card_requests, wait_connected_and_pushed, wait_main_window,
                       wait_side_menu_closed)

UNLOCK_CODE = "4711"
# The demo key of this scenario; the simulated boot loader is told the same.
UPLOAD_KEY = "5A17C3E9B2D46F08917E3CA5D0B4286F"

# Control ids of the settings window.
MACHINE_MODE = 2031
KEY_DIGIT0 = 4100
KEY_UNLOCK = 4111
TAB_FIRMWARE = 2017
FW_WRITE = 4201
FW_PROMPT_FIRST = 4204
FW_PROMPT_SECOND = 4205
CLOSE = 4000

PROMPT_ERROR = (0xCD, 0x32, 0x32)
PROMPT_SUCCESS = (0x1E, 0x96, 0x4B)
PROMPT_QUESTION = (0xE6, 0x96, 0x00)

DEVELOPER_HEX = ["TALVEX_CNC", "kart", "Plenar Q7", "Plenar Q7", "Debug", "Plenar Q7.hex"]


def installation_text(developer_mode):
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n'
            f'<Installation UnlockCode="{UNLOCK_CODE}" UploadKey="{UPLOAD_KEY}" '
            f'DeveloperMode="{1 if developer_mode else 0}"/>\r\n')


class OwnProgramFolder:
    """The program, its two libraries and its logo copied to a folder of
    their own, with this scenario's Installation.xml beside them."""

    def __init__(self, bin_dir, installation):
        self.path = tempfile.mkdtemp(prefix="orvik-gui-maint-bin.")
        for name in ("Orvik_V6.exe", "Plenar Q7.dll", "Vistral.dll", "LOGO.png"):
            source = os.path.join(bin_dir, name)
            if os.path.exists(source):
                shutil.copy(source, self.path)
        with open(os.path.join(self.path, "Installation.xml"), "w", newline="") as fh:
            fh.write(installation)

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


class PlacedFile:
    """A file in the Wine prefix's C: drive for the scenario's time."""

    def __init__(self, prefix, parts, text):
        self.path = os.path.join(prefix, "drive_c", *parts)
        self.top = os.path.join(prefix, "drive_c", parts[0])
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        self.write(text)

    def write(self, text):
        with open(self.path, "w", newline="") as fh:
            fh.write(text)

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)


def start_own_program(ctx, developer_mode, config):
    folder = OwnProgramFolder(ctx.bin_dir, installation_text(developer_mode))
    ctx._owned.append(folder)
    prog = Program(ctx.wine, folder.path, ctx.name, config)
    ctx._owned.append(prog)
    return prog


def hex_record(address, data, kind=0):
    body = [len(data), (address >> 8) & 0xFF, address & 0xFF, kind] + list(data)
    body.append((-sum(body)) & 0xFF)
    return ":" + "".join(f"{b:02X}" for b in body) + "\r\n"


def developer_hex(length):
    """A small card firmware image in 16-byte records, with its end record."""
    text = ""
    for a in range(0, length, 16):
        text += hex_record(a, [(a + i) * 7 & 0xFF for i in range(min(16, length - a))])
    return text + ":00000001FF\r\n"


def boot_state(sim):
    reply = sim.command("boot")
    check(reply.startswith("ok"), f"the simulator's boot loader: {reply}")
    return {k: int(v) for k, v in (item.split("=", 1) for item in reply.split()[1:])}


class SettingsWindow:
    """The settings window's controls as the window query finds them."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.refresh()

    def refresh(self):
        w = self.ctx.query.dump()
        main = w.main_window()
        self.s = reference_scale(main["cw"], main["ch"], 1920, 1080)
        saves = [r for r in w.records if r["kind"] == "child" and r["class"] == "Button" and r["id"] == 4001]
        check(saves, "the settings window's MACHINE save button was not found")
        self.hwnd = saves[0]["parent"]
        self.host = [r for r in w.records if r["hwnd"] == self.hwnd][0]
        self.controls = {r["id"]: r for r in w.children_of(self.hwnd)}
        return self

    def control(self, cid):
        check(cid in self.controls, f"no control {cid} in the settings window")
        return self.controls[cid]

    def visible(self, cid):
        return cid in self.controls and self.controls[cid]["visible"]

    def prompt_with_ok(self):
        """The page's prompt with OK as its only key, or None."""
        self.refresh()
        first_ok = self.visible(FW_PROMPT_FIRST) and self.control(FW_PROMPT_FIRST)["text"] == "OK"
        return self if first_ok and not self.visible(FW_PROMPT_SECOND) else None

    def click(self, cid, double=False):
        c = self.control(cid)
        x, y = c["sx"] + c["w"] // 2, c["sy"] + c["h"] // 2
        xdotool(self.ctx.display, "mousemove", x, y)
        time.sleep(0.3)
        if double:
            xdotool(self.ctx.display, "click", "--repeat", 2, "--delay", 80, 1)
        else:
            xdotool(self.ctx.display, "click", 1)
        time.sleep(0.4)

    def point(self, x, y):
        """A point of the host's reference layout on the screen."""
        return self.host["sx"] + int(x * self.s), self.host["sy"] + int(y * self.s)

    def prompt_colour_pixels(self, shot, colour):
        """Pixels of the prompt's coloured bar at the page's left edge."""
        x, y = self.point(52, 300)
        return shot.count_colour(x, y, max(2, int(6 * self.s)), int(250 * self.s), colour, tolerance=30)


def open_firmware_page(ctx, main):
    """Side menu, Settings, MACHINE, the unlock code on the keypad, then a
    double click on the FIRMWARE tab."""
    s = reference_scale(main["cw"], main["ch"], 1920, 1080)
    drawer = open_side_menu(ctx, ctx.query.dump(), main, s)
    time.sleep(0.5)
    # No recent files: the Settings item lies below the empty list's note.
    settings_top = int(30 * s) + int(196 * s) + int(16 * s)
    xdotool(ctx.display, "mousemove", drawer["sx"] + int(14 * s) + int(324 * s) // 2,
            drawer["sy"] + settings_top + int(66 * s) // 2)
    time.sleep(0.3)
    xdotool(ctx.display, "click", 1)

    def settings_shown():
        w = SettingsWindow(ctx)
        return w if w.host["visible"] else None

    win = wait_until(settings_shown, 10, "the settings window to open", interval_s=0.5)
    wait_side_menu_closed(ctx, s)
    win.click(MACHINE_MODE)
    wait_until(lambda: win.refresh().visible(KEY_UNLOCK), 10, "the keypad of MACHINE mode", interval_s=0.3)
    for digit in UNLOCK_CODE:
        win.click(KEY_DIGIT0 + int(digit))
    win.click(KEY_UNLOCK)
    win.click(TAB_FIRMWARE, double=True)
    wait_until(lambda: win.refresh().visible(FW_WRITE), 10, "the FIRMWARE page with its Write key", interval_s=0.3)
    return win


def connected_program(ctx, sim, developer_mode):
    prog = start_own_program(ctx, developer_mode, config_text(dark=True, language=1, values=MACHINE_VALUES))
    w = wait_main_window(ctx)
    main = w.main_window()
    wait_connected_and_pushed(sim)
    return prog, main


@scenario("1920x1080")
def firmware_update_runs_on_the_boot_loader(ctx):
    # The operator updates the card with the program's built-in firmware:
    # Write, Yes, X10 inactive; the program hands the card to its boot
    # loader, which wants enciphered pages under the installation's key;
    # the image is written, checked and started; X10 active again and OK
    # bring the card link back.
    sim = ctx.start_simulator()
    check(sim.command(f"boot-key {UPLOAD_KEY}") == "ok", "the boot loader did not take its key")
    prog, main = connected_program(ctx, sim, developer_mode=False)
    win = open_firmware_page(ctx, main)
    time.sleep(1.0)
    ctx.shot("1-firmware-page")

    win.click(FW_WRITE)
    wait_until(lambda: win.refresh().visible(FW_PROMPT_SECOND), 10, "the confirmation's Yes and No",
               interval_s=0.3)
    question = ctx.shot("2-confirmation")
    check(win.prompt_colour_pixels(question, PROMPT_QUESTION) > 20, "the confirmation is not drawn on the page")
    check(win.control(FW_PROMPT_FIRST)["text"] == "Yes", f"the first key reads {win.control(FW_PROMPT_FIRST)['text']}")
    check(boot_state(sim)["frames"] == 0, "the boot loader heard something before the confirmation")
    win.click(FW_PROMPT_FIRST)

    # The operator sets X10 inactive; the card restarts into its boot
    # loader once the program has let go of the link.
    time.sleep(1.0)
    ctx.shot("3-boot-wait")
    check(sim.command("input 10 0") == "ok", "the simulator did not take X10")
    wait_until(lambda: boot_state(sim)["mode"] == 1, 20, "the card to enter its boot loader", interval_s=0.5)
    time.sleep(4.0)
    ctx.shot("4-writing")
    wait_until(lambda: boot_state(sim)["started"] == 1, 180, "the boot loader to start the new firmware",
               interval_s=1.0)
    b = boot_state(sim)
    log(f"   boot loader: {b}")
    check(b["complete"] == 1 and b["verified"] == 1, f"the image was not written whole and verified: {b}")
    check(b["written"] > 0 and b["written"] % 256 == 0, f"{b['written']} bytes written, not whole pages")

    wait_until(win.prompt_with_ok, 30, "the success prompt with its OK", interval_s=0.5)
    time.sleep(0.5)
    done = ctx.shot("5-success")
    check(win.prompt_colour_pixels(done, PROMPT_SUCCESS) > 20, "the success prompt is not drawn in green")

    # X10 active again, OK: the program connects to the card's new firmware.
    connections = sim.counters().get("connections", 0)
    check(sim.command("input 10 1") == "ok", "the simulator did not take X10")
    wait_until(lambda: boot_state(sim)["mode"] == 0, 20, "the card to leave its boot loader", interval_s=0.5)
    win.click(FW_PROMPT_FIRST)
    wait_until(lambda: sim.counters().get("connections", 0) > connections, 30,
               "the program to connect to the card again", interval_s=0.5)
    requests = sim.counters().get("requests", 0)
    wait_card_requests(sim, requests + 100, 20)
    time.sleep(1.0)
    ctx.shot("6-reconnected")
    # The page may be left now, and the window closed.
    win.refresh().click(CLOSE)
    wait_until(lambda: not SettingsWindow(ctx).host["visible"], 10, "the settings window to close", interval_s=0.5)
    # The settings push of the new connection comes 2 s after it.
    time.sleep(3.0)
    ctx.shot("7-closed")
    check(prog.running(), "the program ended")
    violations = sim.violations()
    check(violations.startswith("ok 0"), f"the simulator saw protocol violations: {violations}")


@scenario("1920x1080")
def firmware_update_refuses_a_cut_image_before_boot_mode(ctx):
    # On a developer's machine a new card firmware build is found at start
    # and chosen for the update; the build then rewrites it and is cut off
    # before its end record. Write refuses it with the reason: no
    # confirmation, no boot-mode request, the card link runs on.
    sim = ctx.start_simulator()
    placed = PlacedFile(ctx.wine.prefix, DEVELOPER_HEX, developer_hex(4096))
    ctx._owned.append(placed)
    prog, main = connected_program(ctx, sim, developer_mode=True)
    cut = developer_hex(8192)
    placed.write(cut[:cut.rfind(":00000001FF")])
    win = open_firmware_page(ctx, main)
    time.sleep(1.0)
    ctx.shot("1-new-build")

    before = sim.counters().get("requests", 0)
    win.click(FW_WRITE)

    # OK alone: a refusal, no question to say Yes to.
    wait_until(win.prompt_with_ok, 10, "the refusal with its OK alone", interval_s=0.3)
    time.sleep(0.5)
    refused = ctx.shot("2-refused")
    check(win.prompt_colour_pixels(refused, PROMPT_ERROR) > 20, "the refusal is not drawn as an error")
    b = boot_state(sim)
    check(b["mode"] == 0 and b["frames"] == 0 and b["bad"] == 0, f"the boot loader was reached: {b}")
    wait_card_requests(sim, before + 200, 20)
    st = sim.command("state")
    check(st.startswith("ok"), f"the card's state: {st}")
    win.click(FW_PROMPT_FIRST)
    wait_until(lambda: not win.refresh().visible(FW_PROMPT_FIRST), 10, "the refusal to close", interval_s=0.3)
    time.sleep(0.5)
    ctx.shot("3-after-ok")
    check(boot_state(sim)["frames"] == 0, "OK on the refusal reached the boot loader")
    check(prog.running(), "the program ended")
