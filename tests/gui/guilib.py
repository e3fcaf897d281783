"""Building blocks of the GUI scenarios: an X server per screen size, a Wine
server on it, the card simulator with its control port, the operator
program in a working folder of its own, window queries through the
wintree_dump helper, screenshots and pixels. Every wait is bounded.
Standard library only; ImageMagick's import/convert and xdotool do the
X side."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

ARTIFACTS = os.environ.get("ORVIK_GUI_ARTIFACTS", "build/gui-artifacts")
IMAGEMAGICK_CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
IMAGEMAGICK_IMPORT = "/usr/bin/import" if os.path.exists("/usr/bin/import") else "import"


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_until(predicate, timeout_s, what, interval_s=0.1):
    """Polls predicate until it returns a true value; fails after timeout_s."""
    deadline = time.monotonic() + timeout_s
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval_s)
    raise CheckFailed(f"timed out after {timeout_s:.1f} s waiting for {what}")


def eventually(check_fn, timeout_s, interval_s=0.3):
    """Runs check_fn until it returns without CheckFailed and gives back its
    value; after timeout_s its last failure is raised. For every state the
    program reaches a tick or a paint after what the scenario waited for: a
    check of it is waited for, never read once."""
    deadline = time.monotonic() + timeout_s
    while True:
        try:
            return check_fn()
        except CheckFailed as error:
            if time.monotonic() >= deadline:
                raise CheckFailed(f"{error} (still so after {timeout_s:.0f} s)") from None
        time.sleep(interval_s)


def stays(predicate, seconds, what, interval_s=0.2):
    """Fails as soon as predicate turns false within seconds: for a state that
    must last (the program keeps running), not just hold at one glance."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        check(predicate(), what)
        time.sleep(interval_s)


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def log(line):
    print(line, flush=True)


# --- X server ---------------------------------------------------------------

class Display:
    """Xvfb of one screen size on a free display number."""

    def __init__(self, width, height, first_number=110):
        self.width, self.height = width, height
        n = first_number
        while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            n += 1
        self.name = f":{n}"
        self.proc = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The socket appears well before the server serves a client on a
        # loaded machine: wait until it answers.
        wait_until(self._answers, 30, f"Xvfb {self.name} to answer", interval_s=0.2)

    def _answers(self):
        if self.proc.poll() is not None:
            raise CheckFailed(f"Xvfb {self.name} ended with {self.proc.returncode}")
        return subprocess.run(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


# --- Wine -------------------------------------------------------------------

WINE_ENV_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".ci", "wine-env.sh")


class Wine:
    """A Wine prefix of the run's own; its server is restarted for each X
    server, because the desktop belongs to the display the server met first."""

    def __init__(self, prefix=None):
        self.own_prefix = prefix is None
        self.prefix = prefix or tempfile.mkdtemp(prefix="orvik-gui-wine.")
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEARCH="win64",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.display = None

    def attach(self, display):
        self.stop_server()
        self.display = display
        self.env["DISPLAY"] = display.name
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        # The same font substitution as every other Wine run of the project.
        subprocess.run(["bash", "-c", f'source "{WINE_ENV_SCRIPT}" && orvik_wine_fonts'], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)

    def run(self, args, timeout=30, cwd=None):
        return subprocess.run(["wine"] + args, env=self.env, cwd=cwd, capture_output=True,
                              timeout=timeout)

    def close(self):
        self.stop_server()
        if self.own_prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)


# --- Card simulator -----------------------------------------------------------

class Simulator:
    """The cardsim program on a loopback address with its control port."""

    def __init__(self, cardsim, address="127.0.0.1"):
        self.address = address
        self.control_port = free_tcp_port()
        self.proc = subprocess.Popen(
            [cardsim, "--address", address, "--control", f"127.0.0.1:{self.control_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_until(self._control_ready, 10, "the simulator's control port")

    def _control_ready(self):
        if self.proc.poll() is not None:
            raise CheckFailed("cardsim ended at start: " + self.proc.stderr.read().decode(errors="replace"))
        try:
            with socket.create_connection(("127.0.0.1", self.control_port), timeout=0.5):
                return True
        except OSError:
            return False

    def command(self, line, timeout_s=3.0):
        """Sends one control line and returns the reply line."""
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=timeout_s) as s:
            s.sendall((line + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            return data.decode(errors="replace").strip()

    def counters(self):
        """The simulator's counters as a dict of int (requests, connections, ...)."""
        reply = self.command("counters")
        values = {}
        for item in reply.replace(",", " ").split():
            if "=" in item:
                key, value = item.split("=", 1)
                try:
                    values[key] = int(value)
                except ValueError:
                    pass
        return values

    def violations(self):
        """The protocol violations the simulator saw: "ok 0" when none."""
        return self.command("violations")

    def close(self):
        if self.proc.poll() is None:
            try:
                self.command("quit", timeout_s=2.0)
                self.proc.wait(3)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


# --- The settings file ---------------------------------------------------------

def config_text(dark=True, language=0, values=None, flags=None):
    """ConfigQ7.xml as the program writes it: six CR LF lines."""
    v = [0] * 100
    f = [0] * 100
    for k, x in (values or {}).items():
        v[k] = x
    for k, x in (flags or {}).items():
        f[k] = 1 if x else 0
    settings = "".join(f' B{i}="{f[i]}"' for i in range(100)) + "".join(f' I{i}="{v[i]}"' for i in range(100))
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        "<PlenarSettings>",
        f'    <Interface IsDarkMode="{1 if dark else 0}" Language="{language}" />',
        '    <Counters TotalMachMs="0" MachRunMs="0" PartCount="0" />',
        f"    <Settings{settings} />",
        "</PlenarSettings>",
    ]
    return "".join(line + "\r\n" for line in lines)


# A plausible machine: 3200 steps per 5 mm turn, a 1000 x 800 x 150 mm table.
MACHINE_VALUES = {0: 3200, 1: 5, 2: 3200, 3: 5, 4: 3200, 5: 5, 6: 500, 7: 6000, 8: 500,
                  9: 1000, 10: 800, 11: 150, 12: 300, 13: 300, 14: 24000, 15: 300, 16: 3000,
                  17: 300, 18: 200, 36: 500}


# --- The corpus of real CAM programs -----------------------------------------------

# The folder the build was configured with (ORVIK_CORPUS_DIR, which
# .ci/gui-tests takes from the windows build), else the same default:
# shared/corpus beside the repository.
CORPUS_DIR = os.path.normpath(os.environ.get("ORVIK_CORPUS_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "corpus"))


def corpus_program(name):
    """The path of a corpus program. When it is missing a scenario fails in
    CI (CI=true) and elsewhere gets None, with a line that says where the
    corpus was looked for."""
    path = os.path.join(CORPUS_DIR, name)
    if os.path.isfile(path):
        return path
    message = (f"no {name} in the corpus folder {CORPUS_DIR} (the repository's parent must hold "
               "shared/corpus, or set ORVIK_CORPUS_DIR)")
    if os.environ.get("CI") == "true":
        raise CheckFailed(message)
    log(f"   {message}")
    return None


# --- The installation file -------------------------------------------------------

# The unlock code the demo's installation file carries (README): it opens
# the MACHINE settings and the FIRMWARE page while no password is stored.
DEMO_UNLOCK_CODE = "1234"


def installation_text(unlock_code="", upload_key=None, developer_mode=0):
    """Installation.xml with its one settings line, as the README shows it;
    without a key the line has no UploadKey (an empty one is malformed)."""
    key = f' UploadKey="{upload_key}"' if upload_key is not None else ""
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n'
            f'<Installation UnlockCode="{unlock_code}"{key} DeveloperMode="{developer_mode}"/>\r\n')


# --- The operator program --------------------------------------------------------

# What an installation's folder holds: the three deliverables, and when the
# source folder has them the pictures the program opens by relative path and
# an Installation.xml.
PROGRAM_FILES = ("Orvik_V6.exe", "Plenar Q7.dll", "Vistral.dll")
PROGRAM_EXTRAS = ("LOGO.png", "image", "Installation.xml")


class Program:
    """Orvik_V6.exe under Wine, run as an installation runs it: a fresh
    folder holding a copy of the program, its libraries and pictures (and an
    Installation.xml) from bin_dir - the build's bin folder or a folder a
    scenario laid out - is both the program's folder and its working
    directory. It starts with the given settings file (none: a first start)
    and any further files a scenario prepares: a callable given the folder
    returns {name: text} written there before the start (Installation.xml
    among them: installation_text)."""

    def __init__(self, wine, bin_dir, name, config=None, files=None):
        self.wine = wine
        self.bin_dir = os.path.abspath(bin_dir)
        self.workdir = tempfile.mkdtemp(prefix=f"orvik-gui-{name}.")
        for file_name in PROGRAM_FILES:
            shutil.copy2(os.path.join(self.bin_dir, file_name), self.workdir)
        for extra in PROGRAM_EXTRAS:
            source = os.path.join(self.bin_dir, extra)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(self.workdir, extra))
            elif os.path.exists(source):
                shutil.copy2(source, self.workdir)
        if config is not None:
            with open(os.path.join(self.workdir, "ConfigQ7.xml"), "w", newline="") as fh:
                fh.write(config)
        for file_name, text in (files(self.workdir) if files else {}).items():
            with open(os.path.join(self.workdir, file_name), "w", newline="", encoding="utf-8") as fh:
                fh.write(text)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(["wine", os.path.join(self.workdir, "Orvik_V6.exe")], cwd=self.workdir,
                                     env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout_s):
        try:
            return self.proc.wait(timeout_s)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"the program did not end within {timeout_s} s")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        shutil.rmtree(self.workdir, ignore_errors=True)


# --- Window queries ------------------------------------------------------------------

class Windows:
    """One snapshot of the program's windows from wintree_dump.exe."""

    def __init__(self, records):
        self.records = records

    def top(self, cls=None, text=None):
        return [r for r in self.records if r["kind"] == "top" and (cls is None or r["class"] == cls)
                and (text is None or r["text"] == text)]

    def children_of(self, parent_hwnd):
        return [r for r in self.records if r["kind"] == "child" and r["parent"] == parent_hwnd]

    def message_windows(self, cls):
        return [r for r in self.records if r["kind"] == "message" and r["class"] == cls]

    def main_window(self):
        found = self.top("WinDrawWin32Class")
        return found[0] if found else None

    def splash(self):
        found = self.top("Static", "TALVEX CNC CONTROLLER")
        return found[0] if found else None


class WindowQuery:
    def __init__(self, wine, helper):
        self.wine = wine
        self.helper = os.path.abspath(helper)

    def dump(self, program="Orvik_V6.exe"):
        out = self.wine.run([self.helper, program], timeout=30)
        records = []
        for line in out.stdout.decode("utf-8", errors="replace").splitlines():
            line = line.strip()
            if line.startswith("{"):
                records.append(json.loads(line))
        return Windows(records)

    def ask(self, *args):
        """Runs the helper with a query (--hittest, --focus) and returns its stdout."""
        out = self.wine.run([self.helper] + [str(a) for a in args], timeout=30)
        return out.stdout.decode("utf-8", errors="replace").strip()


# --- Screenshots and pixels -------------------------------------------------------------

class Screenshot:
    def __init__(self, path):
        self.path = path
        ppm = subprocess.run([IMAGEMAGICK_CONVERT, path, "-depth", "8", "ppm:-"], capture_output=True,
                             timeout=30, check=True).stdout
        # P6 header: magic, width, height, max value, each ended by whitespace.
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[pos + 1:]

    def rgb(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def count_colour(self, x, y, w, h, colour, tolerance=12):
        """How many pixels of the rectangle are within tolerance of colour."""
        n = 0
        for yy in range(max(0, y), min(self.height, y + h)):
            for xx in range(max(0, x), min(self.width, x + w)):
                p = self.rgb(xx, yy)
                if all(abs(p[k] - colour[k]) <= tolerance for k in range(3)):
                    n += 1
        return n


def screenshot(display, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name + ".png")
    subprocess.run([IMAGEMAGICK_IMPORT, "-display", display.name, "-window", "root", path], check=True,
                   timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Screenshot(path)


def xdotool(display, *args):
    env = dict(os.environ, DISPLAY=display.name)
    return subprocess.run(["xdotool"] + [str(a) for a in args], env=env, capture_output=True, timeout=15)


# --- The reference layout, written out independently of the program -----------------------

def reference_children(screen_w, screen_h):
    """(name, class, id, x, y, w, h) of the main window's recorded children."""
    portrait = not (screen_h < screen_w)
    header_w = 1080 if portrait else 1920
    program = (0, 1080, 1080, 840) if portrait else (1085, 30, 830, 1040)
    return [
        ("SettingsWindow", "Static", 0, 20, 50, 1050, 640),
        ("StatusHeader", "Button", 1030, 0, 0, header_w, 26),
        ("SideButtonStrip", "Button", 1302, 0, 750, 110, 320),
        ("MainPanel", "Static", 1504, 0, 30, 1080, 715),
        ("MenuButton", "Static", 0, 2, 32, 350, 40),
        ("JogPanel", "Static", 1031, 115, 750, 610, 320),
        ("SpindlePanel", "Button", 1505, 730, 750, 350, 157),
        ("FeedPanel", "Button", 1505, 730, 913, 350, 157),
        ("ProgramPanel", "Button", 1508) + program,
    ]


def reference_scale(client_w, client_h, screen_w, screen_h):
    portrait = not (screen_h < screen_w)
    base_w, base_h = (1080, 1920) if portrait else (1920, 1080)
    return min(client_w / base_w, client_h / base_h)


def scaled(rect, s):
    return tuple(int(v * s) for v in rect)
