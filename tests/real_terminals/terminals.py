#!/usr/bin/env python3
"""Runs charcodes in real terminals on a private Xvfb display, types real
key events into them and checks what their screens show and the colours
they draw.

Usage: terminals.py CHARCODES [--colours-only] [TERMINAL...]
Terminals: the keys of TERMINALS below (all by default). tmux gets its keys
from send-keys, tmux-xterm is tmux attached in an xterm, which gets X key
events, and screen is GNU screen in an xterm. xterm-latin1 and xterm-utf8-C
run charcodes with LANG=C, so that it asks the terminal for its encoding;
xterm-light is run for its colours only.

Each terminal is run twice: at 80x50 for the screens and the keys, and at
80x25 for the colours of the menu, of code entry with its error line and its
question, and of the table once it has scrolled. Before charcodes starts the
terminal shows a calibration screen (pixels.py) that gives the cells' place
on the X screen and the terminal's own 16 colours; each cell's background
and glyph colour in a screenshot is then matched to those colours and
checked against what charcodes sets. With --colours-only only the second
run is made.

Each check prints one line "terminal: check: ok" or "...: FAILED: what was
seen". The exit status is 1 when a check failed.

The screens are read back from the terminals themselves: xterm prints its
screen to a file (print-immediate, bound to Ctrl+Shift+F12), rxvt-unicode
writes it from a perl extension after each refresh (screendump, beside this
file), kitty answers `kitty @ get-text`, tmux `capture-pane`, GNU screen
`hardcopy`. The others are selected with the mouse, from their first cell to
their last, and the selection read (xclip).
"""

import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left beside the sources
import pixels  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
COLS, ROWS = 80, 50
WAIT = 10.0          # seconds any one wait may take
DISPLAY_NUMBER = 58  # the private X display
COMMAND_WAIT = 10.0  # seconds any one helper command may take

failures = 0


def keep_screenshot(name, shot):
    """With REAL_TERMINALS_SHOTS naming a folder, a screenshot of a failed
    check is left there as NAME.png."""
    folder = os.environ.get("REAL_TERMINALS_SHOTS")
    if folder and shot is not None:
        os.makedirs(folder, exist_ok=True)
        pixels.write_png(os.path.join(folder, name + ".png"), shot[:1400, :1400])


def report(terminal, check, ok, seen="", note=""):
    global failures
    if not ok:
        failures += 1
    line = f"{terminal}: {check}: " + (("ok" + (f" ({note})" if note else "")) if ok else "FAILED: " + seen)
    print(line, flush=True)


def run(args, env=None, check=False):
    try:
        return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=COMMAND_WAIT, check=check)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, 124, b"", b"timed out")


def shown(text):
    """A row as the report prints it: quoted, controls escaped."""
    return repr(text)


# ------------------------------------------------------------ processes

class Processes:
    """Every process started here, each the leader of its own group, so that
    the group can be ended by its id."""

    def __init__(self):
        self.started = []

    def start(self, args, env=None, stdin_data=None, **kw):
        p = subprocess.Popen(args, env=env, start_new_session=True,
                             stdin=subprocess.DEVNULL if stdin_data is None else subprocess.PIPE,
                             stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.started.append(p)
        if stdin_data is not None:
            p.stdin.write(stdin_data)
            p.stdin.close()
        return p

    def end(self, p):
        for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 2.0)):
            try:
                os.killpg(p.pid, sig)
            except ProcessLookupError:
                pass
            try:
                p.wait(timeout=grace)
                # The group may outlive its leader (kitty's forked helpers).
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                return
            except subprocess.TimeoutExpired:
                continue

    def end_all(self):
        for p in reversed(self.started):
            self.end(p)
        self.started.clear()


processes = Processes()


def start_xvfb():
    """Xvfb on the display DISPLAY_NUMBER; its name once it takes
    connections, or None."""
    xvfb = processes.start(["Xvfb", ":%d" % DISPLAY_NUMBER, "-screen", "0", "2400x2000x24",
                            "-nolisten", "tcp", "-noreset"])
    socket_path = "/tmp/.X11-unix/X%d" % DISPLAY_NUMBER

    def listening():
        if xvfb.poll() is not None:
            return True
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.connect(socket_path)
            return True
        except OSError:
            return False
    wait_for(listening)
    if xvfb.poll() is not None or not listening():
        return xvfb, None
    return xvfb, ":%d" % DISPLAY_NUMBER


# ------------------------------------------------------------ waiting

def wait_for(what, timeout=WAIT, step=0.15):
    """Calls what() until it returns something true, or the time runs out;
    returns the last value."""
    deadline = time.monotonic() + timeout
    value = what()
    while not value and time.monotonic() < deadline:
        time.sleep(step)
        value = what()
    return value


# ------------------------------------------------------------ terminals

class Terminal:
    """One terminal running charcodes. screen() gives its rows, one character
    per cell; press() sends keys named the terminal-neutral way KEYS lists."""

    name = ""
    utf8 = True         # the terminal speaks UTF-8
    locale = "C.UTF-8"  # LANG for charcodes
    # Characters the terminal draws with no width: they stand on the cell
    # before them, and are dropped from the rows screen() gives.
    zero_width = ""

    # The terminal shows the calibration screen before charcodes, for the
    # screenshots (false where it has no window of its own).
    calibrated = True
    # Keys beyond the common ones this terminal has forms of its own for:
    # (name, codes).
    extra_keys = []
    # Keys the terminal keeps for itself: not checked.
    kept_keys = ()

    def __init__(self, charcodes, display, work):
        self.charcodes = charcodes
        self.display = display
        self.work = work
        self.status_file = os.path.join(work, self.name + ".status")
        self.started_file = os.path.join(work, self.name + ".started")
        self.go_file = os.path.join(work, self.name + ".go")
        self.delay = 0  # seconds between the terminal's start and charcodes's
        self.before = ""  # what the terminal shows when charcodes starts
        self.process = None
        self.window = None
        self.grid = None
        self.seen_zero_width = set()
        self.size = (COLS, ROWS)
        self.rows_read = 0  # how many rows the last screen read had

    def program_env(self):
        """The terminal's environment; charcodes gets its own LANG."""
        env = dict(os.environ)
        for name in ("LC_ALL", "LC_CTYPE", "LANG"):
            env.pop(name, None)
        env["LANG"] = "C.UTF-8" if self.utf8 else "C"
        env["DISPLAY"] = self.display
        # The terminals' settings start afresh in the run's own folders.
        env["HOME"] = os.path.join(self.work, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(self.work, "home", ".config")
        env["XDG_CACHE_HOME"] = os.path.join(self.work, "home", ".cache")
        env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "run")
        return env

    def command(self):
        """A script that shows the calibration screen until told to go on,
        then runs charcodes, its exit status left in a file for the quit
        check."""
        path = os.path.join(self.work, self.name + ".sh")
        lines = ["#!/bin/sh", "go=" + shell_word(self.go_file)]
        if self.calibrated:
            lines.append(pixels.CALIBRATION)
        lines += ["printf '%s' " + shell_word(self.before),
                  "sleep %d" % self.delay,
                  ": > " + shell_word(self.started_file),
                  "LANG=%s %s" % (shell_word(self.locale), shell_word(self.charcodes)),
                  "echo $? > " + shell_word(self.status_file)]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(path, 0o755)
        return [path]

    def exit_status(self):
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
                return text if text else None
        except OSError:
            return None

    def find_window(self, name, how="--classname"):
        """Waits for the terminal's window to show, and gives it the focus
        (which fails on a window not mapped yet); then reads the calibration
        screen and lets charcodes start."""
        def focused():
            r = run(["xdotool", "search", "--onlyvisible", how, name], env=self.program_env())
            ids = r.stdout.split()
            if not ids:
                return None
            r = run(["xdotool", "windowfocus", "--sync", ids[0]], env=self.program_env())
            return ids[0].decode() if r.returncode == 0 else None
        self.window = wait_for(focused)
        if self.window and self.calibrated:
            self.calibrate()
        self.go()
        return bool(self.window)

    def go(self):
        with open(self.go_file, "w"):
            pass

    def screenshot(self):
        """The X screen as packed pixels, or None."""
        r = run(["xwd", "-root", "-silent"], env=self.program_env())
        return pixels.read_xwd(r.stdout) if r.returncode == 0 else None

    def calibrate(self):
        """Finds the cells and colours on the calibration screen; a terminal
        that did not take the size asked for is made that size."""
        shots = []

        def found():
            shots[:] = [self.screenshot()]
            return pixels.find_grid(shots[0]) if shots[0] is not None else None
        for _ in range(3):
            self.grid = wait_for(found)
            if not self.grid or (self.grid.cols, self.grid.rows) == self.size:
                break
            self.resize_pixels(*self.size)
            time.sleep(0.5)
        ok = bool(self.grid) and (self.grid.cols, self.grid.rows) == self.size
        seen = "no calibration screen found" if not self.grid else "%dx%d cells" % (self.grid.cols, self.grid.rows)
        report(self.name, "calibration screen: %dx%d cells found" % self.size, ok, seen,
               "cells of %gx%g pixels" % (self.grid.w, self.grid.h) if ok else "")
        if not ok:
            keep_screenshot(self.name + "-calibration", shots[0])
        if self.grid and not ok:
            self.size = (self.grid.cols, self.grid.rows)

    def window_geometry(self):
        r = run(["xdotool", "getwindowgeometry", self.window], env=self.program_env())
        m = re.search(rb"Geometry: (\d+)x(\d+)", r.stdout)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def resize_pixels(self, cols, rows):
        """Resizes the window by the pixels of the cells it lacks or has too
        many of, for a terminal that gives the window manager no cell size."""
        size = self.window_geometry()
        if not size or not self.grid:
            return
        width = size[0] + int(round((cols - self.grid.cols) * self.grid.w))
        height = size[1] + int(round((rows - self.grid.rows) * self.grid.h))
        self.xdotool("windowsize", self.window, str(width), str(height))
        self.grid.cols, self.grid.rows = cols, rows

    def xdotool(self, *args):
        run(["xdotool", *args], env=self.program_env())

    def press(self, key):
        kind, value = KEYS[key]
        if kind == "type":
            self.xdotool("type", "--delay", "50", value)
        else:
            self.xdotool("key", "--delay", "30", value)

    def stop(self):
        if self.process is not None:
            processes.end(self.process)
            if self.process in processes.started:
                processes.started.remove(self.process)
            self.process = None

    def resize(self, cols, rows):
        self.size = (cols, rows)
        self.xdotool("windowsize", "--usehints", self.window, str(cols), str(rows))

    def rows_of(self, text, last_newline=True):
        """The rows of a screen as text, its lines ended by newlines (or,
        with last_newline false, separated by them)."""
        lines = text.split("\n")
        if last_newline and lines and lines[-1] == "":
            lines.pop()
        self.rows_read = len(lines)
        rows = []
        for line in lines[:self.size[1]]:
            for ch in self.zero_width:
                if ch in line:
                    self.seen_zero_width.add(ch)
                    line = line.replace(ch, "")
            rows.append(line.rstrip())
        while len(rows) < self.size[1]:
            rows.append("")
        return rows


class Xterm(Terminal):
    def __init__(self, charcodes, display, work, name, utf8, locale, options=()):
        self.name, self.utf8, self.locale = name, utf8, locale
        self.options = list(options)
        self.inner = []  # a program charcodes runs in, inside xterm
        super().__init__(charcodes, display, work)
        self.dumps = os.path.join(work, self.name + "-screens")
        os.makedirs(self.dumps, exist_ok=True)

    def start(self):
        encoding = ["-u8"] if self.utf8 else ["+u8", "-xrm", "XTerm*locale: false"]
        args = ["xterm", "-name", "rt-" + self.name, "-geometry", "%dx%d" % self.size, *encoding, *self.options,
                "-xrm", "XTerm*printFileImmediate: " + os.path.join(self.dumps, "screen"),
                "-xrm", "XTerm*printOptsImmediate: 1",
                "-xrm", "XTerm*printModeImmediate: 0",
                "-xrm", "XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()",
                "-e", *self.inner, *self.command()]
        self.process = processes.start(args, env=self.program_env())
        return self.find_window("rt-" + self.name)

    def screen(self):
        for old in os.listdir(self.dumps):
            os.unlink(os.path.join(self.dumps, old))
        self.xdotool("key", "ctrl+shift+F12")

        def dumped():
            names = os.listdir(self.dumps)
            return os.path.join(self.dumps, names[0]) if names else None
        path = wait_for(dumped, timeout=3.0, step=0.05)
        if not path:
            return None
        time.sleep(0.05)  # the file is written in one go, right after it is made
        with open(path, encoding="utf-8", errors="replace") as f:
            return self.rows_of(f.read())


class Rxvt(Terminal):
    name = "rxvt-unicode"

    def start(self):
        self.dump = os.path.join(self.work, "rxvt-unicode.screen")
        args = ["urxvt", "-name", "rt-urxvt", "-geometry", "%dx%d" % self.size,
                "-perl-lib", HERE, "-pe", "screendump",
                "-xrm", "URxvt.screendump.file: " + self.dump, "-e", *self.command()]
        self.process = processes.start(args, env=self.program_env())
        return self.find_window("rt-urxvt")

    def screen(self):
        try:
            with open(self.dump, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return None
        return self.rows_of(text.split("\n", 1)[1] if "\n" in text else "")


class Kitty(Terminal):
    name = "kitty"
    zero_width = "\u00ad"

    def program_env(self):
        env = super().program_env()
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        return env

    def start(self):
        self.socket = "unix:" + os.path.join(self.work, "kitty.socket")
        # The socket an earlier kitty left would keep this one from listening.
        if os.path.exists(self.socket[len("unix:"):]):
            os.unlink(self.socket[len("unix:"):])
        found = re.search(rb"(\d+)\.(\d+)\.(\d+)", run(["kitty", "--version"]).stdout)
        self.version = [int(n) for n in found.groups()] if found else [0, 26, 0]
        args = ["kitty", "--config", "NONE", "--name", "rt-kitty", "--class", "rt-kitty",
                "-o", "allow_remote_control=yes", "--listen-on", self.socket,
                "-o", "initial_window_width=%dc" % self.size[0], "-o", "initial_window_height=%dc" % self.size[1],
                "-o", "remember_window_size=no", "-o", "linux_display_server=x11",
                *self.command()]
        self.log = open(os.path.join(self.work, "kitty.log"), "wb")
        self.process = processes.start(args, env=self.program_env(), stdout=self.log, stderr=self.log)
        return self.find_window("rt-kitty")

    def remote(self, command, payload):
        """A `kitty @` command, sent on the socket as kitty @ sends it (a
        kitty started for each takes half a second); its answer or None."""
        request = {"cmd": command, "version": self.version, "no_response": False, "payload": payload}
        answer = b""
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(COMMAND_WAIT)
                s.connect(self.socket[len("unix:"):])
                s.sendall(b"\x1bP@kitty-cmd" + json.dumps(request).encode() + b"\x1b\\")
                while not answer.endswith(b"\x1b\\"):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            reply = json.loads(answer[len(b"\x1bP@kitty-cmd"):-2])
        except (OSError, ValueError):
            return None
        return reply if reply.get("ok") else None

    def screen(self):
        reply = self.remote("get-text", {})
        return None if reply is None else self.rows_of(reply.get("data", ""), last_newline=False)

    def resize(self, cols, rows):
        self.size = (cols, rows)
        self.remote("resize-os-window", {"action": "resize", "unit": "cells", "width": cols,
                                         "height": rows, "incremental": False, "self": False})

    def stop(self):
        super().stop()
        self.log.close()


class Tmux(Terminal):
    name = "tmux"
    calibrated = False

    def tmux(self, *args):
        return run(["tmux", "-L", self.server, "-f", "/dev/null", *args], env=self.program_env())

    def start(self):
        self.server = f"rt-{os.getpid()}"
        # The server leaves the client that starts it: kill-server ends it.
        r = self.tmux("new-session", "-d", "-s", "rt", "-x", str(self.size[0]), "-y", str(self.size[1]),
                      " ".join(shell_word(a) for a in self.command()))
        if r.returncode != 0:
            return False
        self.tmux("set-option", "-g", "status", "off")
        # An Escape typed alone reaches charcodes without tmux's half second.
        self.tmux("set-option", "-s", "escape-time", "10")
        self.tmux("resize-window", "-t", "rt", "-x", str(self.size[0]), "-y", str(self.size[1]))
        pid = self.tmux("display-message", "-p", "-t", "rt", "#{pid}").stdout.strip()
        self.server_pid = int(pid) if pid.isdigit() else None
        return True

    def screen(self):
        r = self.tmux("capture-pane", "-p", "-t", "rt")
        if r.returncode != 0:
            return None
        return self.rows_of(r.stdout.decode("utf-8", errors="replace"))

    def press(self, key):
        self.tmux("send-keys", "-t", "rt", *TMUX_KEYS[key])

    def resize(self, cols, rows):
        self.size = (cols, rows)
        self.tmux("resize-window", "-t", "rt", "-x", str(cols), "-y", str(rows))

    def stop(self):
        if self.tmux("kill-server").returncode == 0 or not getattr(self, "server_pid", None):
            return
        # The server did not answer: ended by its id, if that is still it.
        try:
            with open(f"/proc/{self.server_pid}/cmdline", "rb") as f:
                if self.server.encode() in f.read():
                    os.kill(self.server_pid, signal.SIGKILL)
        except (OSError, ProcessLookupError):
            pass


class TmuxInXterm(Tmux):
    """tmux attached in a UTF-8 xterm: the keys are X key events that xterm
    turns into its sequences and tmux into its own for charcodes."""
    name = "tmux-xterm"
    calibrated = True
    press = Terminal.press
    resize = Terminal.resize

    def start(self):
        if not super().start():
            return False
        args = ["xterm", "-name", "rt-tmux-xterm", "-geometry", "%dx%d" % self.size, "-u8", "-tn", "xterm-256color",
                "-e", "tmux", "-L", self.server, "-f", "/dev/null", "attach-session", "-t", "rt"]
        self.process = processes.start(args, env=self.program_env())
        if not self.find_window("rt-tmux-xterm"):
            return False
        if not wait_for(lambda: self.tmux("list-clients").stdout.strip()):
            return False
        # The window takes the size of the xterm from now on.
        self.tmux("set-option", "-w", "-t", "rt", "window-size", "latest")
        return True

    def stop(self):
        Terminal.stop(self)
        Tmux.stop(self)


class SelectionTerminal(Terminal):
    """A terminal with no way of its own to give its screen: the screen is
    selected with the mouse from its first cell to its last and the
    selection read back. A token put in the selection first tells an old
    selection from a new one."""
    search = ("--classname", "")
    # The selection's text leaves out the blank rows it starts with.
    drops_leading_blank_rows = False
    # The selection is made from the last cell to the first, after a click
    # that clears the last one.
    drag_backwards = False

    def args(self, script):
        return []

    def start(self):
        self.process = processes.start(self.args(self.command()[0]), env=self.program_env())
        return self.find_window(self.search[1], self.search[0])

    def screen(self):
        if not self.grid:
            return None
        token = "rt-token-%d" % time.monotonic_ns()
        owner = processes.start(["xclip", "-quiet", "-selection", "primary", "-i"], env=self.program_env(),
                                stdin_data=token.encode())
        time.sleep(0.05)
        x0, y0 = int(self.grid.x0 + self.grid.w / 4), int(self.grid.y0 + self.grid.h / 2)
        x1 = int(self.grid.x0 + self.size[0] * self.grid.w) - 1
        y1 = int(self.grid.y0 + (self.size[1] - 0.5) * self.grid.h)
        if self.drag_backwards:
            (x0, y0), (x1, y1) = (x1, y1), (x0, y0)
            # A press inside the last selection only clears it.
            self.xdotool("mousemove", str(x0), str(y0), "click", "1", "sleep", "0.6")
        self.xdotool("mousemove", str(x0), str(y0), "mousedown", "1", "sleep", "0.05",
                     "mousemove", str(x0 + (1 if x1 > x0 else -1)), str(y0), "sleep", "0.05",
                     "mousemove", str(x1), str(y1), "sleep", "0.05", "mouseup", "1")
        r = run(["xclip", "-o", "-selection", "primary"], env=self.program_env())
        processes.end(owner)
        processes.started.remove(owner)
        text = r.stdout.decode("utf-8" if self.utf8 else "latin-1", errors="replace")
        if r.returncode != 0 or token in text:
            return None
        lines = [line.expandtabs(8) for line in text.split("\n")]
        if self.drops_leading_blank_rows:
            # Its rows are separated by line ends, the last blank one too.
            lines = [""] * (self.size[1] - len(lines)) + lines
        elif lines and lines[-1] == "":
            lines.pop()
        # zutty's starts with the end of the row above the screen.
        lines = lines[max(0, len(lines) - self.size[1]):]
        return self.rows_of("\n".join(lines), last_newline=False)

    def resize(self, cols, rows):
        self.resize_pixels(cols, rows)
        self.size = (cols, rows)


class SimpleTerminal(SelectionTerminal):
    """A terminal started by one command line, its screen read by selection."""

    def __init__(self, charcodes, display, work, name, command, search, env=None, extra_keys=(),
                 kept_keys=(), drops_leading_blank_rows=False, drag_backwards=False):
        self.name = name
        self.drag_backwards = drag_backwards
        self.drops_leading_blank_rows = drops_leading_blank_rows
        self.command_line = command
        self.search = search
        self.extra_env = env or {}
        self.extra_keys = list(extra_keys)
        self.kept_keys = tuple(kept_keys)
        super().__init__(charcodes, display, work)

    def program_env(self):
        env = super().program_env()
        env.update(self.extra_env)
        return env

    def args(self, script):
        return [a.replace("COLS", str(self.size[0])).replace("ROWS", str(self.size[1])).replace("SCRIPT", script)
                for a in self.command_line]


class GnuScreen(Xterm):
    """GNU screen in a UTF-8 xterm, as it starts (TERM=screen); its screen
    is xterm's, printed as for xterm."""

    def __init__(self, charcodes, display, work):
        super().__init__(charcodes, display, work, "screen", utf8=True, locale="C.UTF-8",
                         options=["-tn", "xterm-256color"])
        self.session = "rt-screen-%d" % os.getpid()

    def program_env(self):
        env = super().program_env()
        env["SCREENDIR"] = os.path.join(self.work, "screens")
        return env

    def start(self):
        os.makedirs(os.path.join(self.work, "screens"), mode=0o700, exist_ok=True)
        rc = os.path.join(self.work, "screenrc")
        with open(rc, "w") as f:
            f.write("startup_message off\nautodetach off\nvbell off\n")
        self.inner = ["screen", "-S", self.session, "-c", rc]
        return super().start()

    def stop(self):
        run(["screen", "-S", self.session, "-X", "quit"], env=self.program_env())
        super().stop()


def shell_word(word):
    return "'" + word.replace("'", "'\\''") + "'"


# Keys by the names the checks use: how xdotool presses them, and how tmux
# sends them.
KEYS = {
    "a": ("key", "a"), "z": ("key", "z"), "n": ("key", "n"), "o": ("key", "o"),
    "0": ("key", "0"), "1": ("key", "1"), "2": ("key", "2"), "3": ("key", "3"), "4": ("key", "4"),
    "5": ("key", "5"), "6": ("key", "6"),
    "+": ("key", "plus"), "-": ("key", "minus"),
    "Enter": ("key", "Return"), "Escape": ("key", "Escape"),
    "é": ("key", "eacute"),
    "€": ("key", "EuroSign"), "д": ("type", "д"), "中": ("type", "中"),
}
TMUX_KEYS = {
    "a": ["a"], "z": ["z"], "n": ["n"], "o": ["o"], "1": ["1"], "2": ["2"], "3": ["3"], "4": ["4"],
    "+": ["+"], "-": ["-"], "Enter": ["Enter"], "Escape": ["Escape"], "é": ["-l", "é"],
    "€": ["-l", "€"], "д": ["-l", "д"], "中": ["-l", "中"],
}

# The special keys: X keysym, tmux's name, and the PC keyboard's code of the
# key alone, with Ctrl and with Shift (None where the terminals keep Shift
# with that key for themselves: scrolling, pasting).
SPECIAL_KEYS = {
    "Up": ("Up", "Up", 72, 141, 72), "Down": ("Down", "Down", 80, 145, 80),
    "Left": ("Left", "Left", 75, 115, 75), "Right": ("Right", "Right", 77, 116, 77),
    "Home": ("Home", "Home", 71, 119, None), "End": ("End", "End", 79, 117, None),
    "PageUp": ("Prior", "PPage", 73, 132, None), "PageDown": ("Next", "NPage", 81, 118, None),
    "Insert": ("Insert", "IC", 82, 146, None), "Delete": ("Delete", "DC", 83, 147, 83),
    "F1": ("F1", "F1", 59, 94, None), "F5": ("F5", "F5", 63, 98, None),
    "F12": ("F12", "F12", 134, 138, 136),
}
SPECIAL_CASES = []
for _name, (_keysym, _tmux, _plain, _ctrl, _shift) in SPECIAL_KEYS.items():
    for _mod, _x, _t, _code in (("", "", "", _plain), ("Ctrl+", "ctrl+", "C-", _ctrl),
                                ("Shift+", "shift+", "S-", _shift)):
        if _code is not None:
            KEYS[_mod + _name] = ("key", _x + _keysym)
            TMUX_KEYS[_mod + _name] = [_t + _tmux]
            SPECIAL_CASES.append((_mod + _name, [0, _code]))

# Keys only some terminals are checked with, for forms of their own: how
# xdotool presses them, and their codes.
EXTRA_CODES = {}
for _name, _x, _code in (
        ("Shift+F1", "shift+F1", 84), ("Shift+F2", "shift+F2", 85), ("Shift+F3", "shift+F3", 86),
        ("Alt+F1", "alt+F1", 104), ("Ctrl+F4", "ctrl+F4", 97),
        ("Alt+Up", "alt+Up", 152), ("Alt+Left", "alt+Left", 155), ("Alt+Down", "alt+Down", 160),
        ("Alt+Home", "alt+Home", 151), ("Alt+End", "alt+End", 159), ("Alt+PageUp", "alt+Prior", 153),
        ("Alt+PageDown", "alt+Next", 161), ("Alt+Insert", "alt+Insert", 162),
        ("Alt+Delete", "alt+Delete", 163), ("Alt+F5", "alt+F5", 108), ("Alt+F12", "alt+F12", 140),
        ("Ctrl+Alt+Up", "ctrl+alt+Up", 152), ("Shift+Home", "shift+Home", 71),
        ("Shift+Delete", "shift+Delete", 83), ("Alt+Enter", "alt+Return", 28)):
    KEYS[_name] = ("key", _x)
    EXTRA_CODES[_name] = [0, _code]


def extra(*names):
    return [(n, EXTRA_CODES.get(n) or dict(SPECIAL_CASES)[n]) for n in names]


KONSOLE_KEYS = extra("Shift+F1", "Ctrl+F1", "Alt+F1", "Shift+F2", "Shift+F3", "Ctrl+F4")
RXVT_KEYS = extra("Alt+Up", "Alt+Left", "Alt+Down", "Alt+Home", "Alt+End", "Alt+PageUp", "Alt+PageDown",
                  "Alt+Insert", "Alt+Delete", "Alt+F1", "Alt+F5", "Alt+F12", "Ctrl+Alt+Up")
ST_KEYS = extra("Insert", "Delete", "Ctrl+Delete", "Shift+Home", "Ctrl+End", "Ctrl+Insert", "Shift+Delete")
ZUTTY_KEYS = extra("Alt+Enter")


# ------------------------------------------------------------ what charcodes shows

TITLE = " *** --------- CODE ASCII --------- ***"
ENTRIES = ["  1) Afficher le code d'une touche",
           "  2) Afficher le caractère correspondant à un code.",
           "  3) Afficher la table ascii",
           "  4) Quitter le programme"]
PROMPT = " Votre choix :"
KEY_PROMPT = 'Saisissez le caractère pour connaître son code ascii, "echapp" pour sortir'
KEY_LINE = re.compile(r"^Le code ascii du symbole saisi : .* vaut : (\d+)$")
QUESTION = "Voulez vous vraiment quitter"

# The first rows of the table, where the control codes act: 8 steps back,
# 9 goes to the next tab stop, 10 ends the line, 13 goes back to column 1.
FIRST_TABLE_ROWS = ["1   2   3   4   5   6   7   8 9          10",
                    " 11   12   13",
                    " 14   15   16   17   18   19   20   21   22   23   24   25",
                    "25   26   27  28   29   30   31   32   33 ! 34 \" 35 # 36 $ 37 %"]
TABLE_TOP = 9  # under the menu and a blank row


def table_character(terminal, code):
    if code == 127:
        return " "
    if 128 <= code < 160:
        return "\ufffd" if terminal.utf8 else "?"
    ch = chr(code)
    return " " if ch in terminal.zero_width else ch


def expected_table(terminal):
    rows = list(FIRST_TABLE_ROWS)
    for first in range(37, 242, 12):
        rows.append(" ".join(f"{c} {table_character(terminal, c)}" for c in range(first, first + 13)))
    rows.append(f"254 {table_character(terminal, 254)} 255 {table_character(terminal, 255)}")
    return [r.rstrip() for r in rows]


def menu_shown(rows, answer=""):
    return (rows[1] == TITLE and rows[2:6] == ENTRIES
            and rows[6] == (PROMPT + (" " + answer if answer else "")))


def key_codes(rows):
    """The codes the key display shows, or None when it is not showing."""
    if not rows or rows[0] != KEY_PROMPT:
        return None
    codes = []
    for row in rows[1:]:
        m = KEY_LINE.match(row)
        if m:
            codes.append(int(m.group(1)))
    return codes


# ------------------------------------------------------------ checks

def screen_where(t, wanted):
    """The terminal's rows once wanted(rows) holds, or None on timeout."""
    def read():
        rows = t.screen()
        return rows if rows and wanted(rows) else None
    return wait_for(read)


def menu_again(rows):
    return rows[1] == TITLE and rows[6].startswith(PROMPT)


def question_shown(rows):
    return any(QUESTION in r for r in rows)


def check_menu(t):
    rows = screen_where(t, menu_shown)
    check = "menu shown" + (" (started in the bottom-right corner of a full screen)" if t.before else "")
    report(t.name, check, bool(rows), "" if rows else screen_summary(t.screen()))
    if not rows:
        return False
    t.press("+")
    t.press("+")
    rows = screen_where(t, lambda r: menu_shown(r, "2"))
    report(t.name, "menu: + + shows 2", bool(rows), "" if rows else shown((t.screen() or [""] * 7)[6]))
    t.press("3")
    rows = screen_where(t, lambda r: menu_shown(r, "3"))
    report(t.name, "menu: 3 shows 3", bool(rows), "" if rows else shown((t.screen() or [""] * 7)[6]))
    return True


def check_table(t):
    t.press("Enter")
    want = expected_table(t)
    last = TABLE_TOP - 1 + len(want) - 1
    rows = screen_where(t, lambda r: r[last].startswith("254 "))
    if not rows:
        report(t.name, "table drawn", False, "no row \"254 ...\" at row %d; %s" % (last + 1, screen_summary(t.screen())))
        return
    time.sleep(0.2)
    t.seen_zero_width.clear()
    rows = t.screen() or rows
    wrong = []
    for i, expected in enumerate(want):
        seen = rows[TABLE_TOP - 1 + i]
        if seen != expected:
            col = next((k for k in range(max(len(seen), len(expected)))
                        if k >= len(seen) or k >= len(expected) or seen[k] != expected[k]), 0)
            wrong.append("row %d from column %d: %s instead of %s"
                         % (TABLE_TOP + i, col + 1, shown(seen[col:col + 24]), shown(expected[col:col + 24])))
    # A character of no width is invisible: whether it stays in the
    # terminal's text (on the cell before it) is told, not checked.
    note = ", ".join("U+%04X %s the text" % (ord(ch), "in" if ch in t.seen_zero_width else "not in")
                     for ch in t.zero_width)
    report(t.name, "table: every row's characters in their columns", not wrong, "; ".join(wrong), note)
    t.press("Enter")
    rows = screen_where(t, menu_again)
    report(t.name, "table: Enter goes back to the menu", bool(rows), "" if rows else screen_summary(t.screen()))


def screen_summary(rows):
    if not rows:
        return "no screen read back"
    used = [f"{i + 1}:{shown(r)}" for i, r in enumerate(rows) if r]
    return "screen " + " | ".join(used[:12]) + (" ..." if len(used) > 12 else "")


def key_display_empty(t):
    return bool(screen_where(t, lambda r: key_codes(r) == []))


def codes_of(t, key):
    """The codes shown for one key: the key, then "z" to know the display has
    answered it; None when the "z" never showed."""
    t.press(key)
    t.press("z")

    def answered():
        codes = key_codes(t.screen())
        return codes if codes and codes[-1] == 122 else None
    codes = wait_for(answered)
    # A clean display for the next key: Escape, then "n" starts it again.
    t.press("Escape")
    screen_where(t, question_shown)
    t.press("n")
    key_display_empty(t)
    return None if codes is None else codes[:-1]


def check_keys(t):
    for key in ["1", "Enter"]:
        t.press(key)
    if not key_display_empty(t):
        report(t.name, "key display (entry 1) shown", False, screen_summary(t.screen()))
        return
    report(t.name, "key display (entry 1) shown", True)
    # The terminal's own forms first: a key that leaves the terminal
    # unreadable then costs only the checks after it.
    cases = [("a", [97]), ("é", [233])] + list(t.extra_keys)
    cases += [case for case in SPECIAL_CASES if case not in cases]
    unanswered = 0
    for key, want in cases:
        if key in t.kept_keys:
            print(f"{t.name}: key {key}: not checked (the terminal keeps it for itself)", flush=True)
            continue
        if ended_early(t):
            return
        got = codes_of(t, key)
        report(t.name, f"key {key} gives {','.join(map(str, want))}", got == want,
               "no answer" if got is None else "codes " + (",".join(map(str, got)) or "none"))
        unanswered = unanswered + 1 if got is None else 0
        if unanswered == 3:
            report(t.name, "key checks went on", False, "three keys in a row had no answer: the rest left out")
            return
    if t.utf8:
        for key in ["€", "д", "中"]:
            if ended_early(t):
                return
            got = codes_of(t, key)
            ok = got is not None and len(got) <= 1
            report(t.name, f"key {key} gives at most one line", ok,
                   "no answer" if got is None else "codes " + ",".join(map(str, got)),
                   note=f"code {got[0]}" if ok and got else "no line" if ok else "")
    t.press("Escape")
    screen_where(t, question_shown)
    t.press("o")
    rows = screen_where(t, menu_again)
    report(t.name, "key display: Escape then o goes back to the menu", bool(rows),
           "" if rows else screen_summary(t.screen()))


def check_resize(t):
    """At the menu, the window made smaller, then given its size back: the
    menu is drawn again each time."""
    for cols, rows in ((60, 20), (COLS, ROWS)):
        t.resize(cols, rows)
        got = screen_where(t, lambda r: t.rows_read == rows and r[1:6] == [TITLE] + ENTRIES
                           and r[6].startswith(PROMPT))
        report(t.name, f"menu drawn again at {cols}x{rows}", bool(got),
               "" if got else f"{t.rows_read} rows; " + screen_summary(t.screen()))


def ended_early(t):
    status = t.exit_status()
    if status is not None:
        report(t.name, "charcodes still running", False, "it ended with status " + status)
    return status is not None


def check_quit(t):
    t.press("4")
    t.press("Enter")
    status = wait_for(t.exit_status)
    report(t.name, "4 Enter quits with status 0", status == "0",
           "still running" if status is None else "status " + status)


def check_typed_ahead(t):
    """Keys typed before charcodes starts wait in the terminal's input, and
    reach it while it asks the terminal for its encoding."""
    for key in ["1", "Enter", "é"]:
        t.press(key)
    early = not os.path.exists(t.started_file)
    codes = wait_for(lambda: key_codes(t.screen()))
    check = "1 Enter é typed before charcodes starts: é gives 233"
    if not early:
        report(t.name, check, False, "charcodes started before the keys were typed")
    else:
        report(t.name, check, codes == [233],
               "codes " + ",".join(map(str, codes)) if codes else screen_summary(t.screen()))


def forget(t):
    for path in (t.status_file, t.started_file, t.go_file):
        if os.path.exists(path):
            os.unlink(path)


def run_typed_ahead(t):
    forget(t)
    t.delay = 3
    try:
        if t.start():
            check_typed_ahead(t)
        else:
            report(t.name, "terminal started with charcodes", False, "no window or session")
    finally:
        t.stop()


# ------------------------------------------------------------ colours as drawn

CODE_PROMPT = "Saisissez le code ascii"
ERROR_LINE = "Le nombre doit être compris entre 0 et 255"
QUESTION_LINE = "Voulez vous vraiment quitter cette fonction ? o)ui - n)on "
COLOUR_SIZE = (80, 25)  # where the table scrolls
# Glyphs of a few pixels or of one thin stroke, mostly smoothed edge: too
# small to tell their colour by.
SMALL_MARKS = " .,'`\u00b7\u00b8\u00a8\u00b4\u00b0\u00af\u00ac\u00ad"


def table_row_colours(text):
    """The colour of each character of a row of the table: numbers white,
    the character of each code yellow; None for a row of another form."""
    digits_white = [pixels.WHITE if ch.isdigit() else pixels.YELLOW for ch in text]
    if text in FIRST_TABLE_ROWS:
        return digits_white
    colours = codes_row_colours(text)
    if colours:
        return colours
    # A row of the table whose text is not the one written (control codes
    # drawn as glyphs): its text check tells; its glyphs are not checked.
    if re.match(r"\d", text) and len(re.findall(r"\d+", text)) >= 3:
        return [None] * len(text)
    return None


def codes_row_colours(text):
    """The colours of a row "N C N C ..." of codes that follow each other,
    or None."""
    colours, i, following, count = [], 0, None, 0
    while i < len(text):
        number = re.match(r"\d{1,3}", text[i:])
        if not number or (following is not None and int(number.group()) != following):
            return None
        colours += [pixels.WHITE] * len(number.group())
        i += len(number.group())
        colours += [None, pixels.YELLOW][:len(text) - i]
        i += 2
        if i < len(text):
            if text[i] != " ":
                return None
            colours.append(None)
            i += 1
        following, count = int(number.group()) + 1, count + 1
    return colours[:len(text)] if count >= 2 else None


def expected_colours(t, rows, highlighted):
    """What charcodes sets for each cell of the screen its rows show: the
    background of every cell, the text colour of every cell with a glyph
    (None elsewhere), and the cells the cursor may stand on."""
    cols, count = t.size
    background = [[pixels.CYAN] * cols for _ in range(count)]
    text_colour = [[None] * cols for _ in range(count)]
    for r, text in enumerate(rows[:count]):
        text = text[:cols]
        colours = [pixels.WHITE] * len(text)
        if text == TITLE:
            colours = [pixels.RED] * len(text)
        elif text in ENTRIES:
            lit = ENTRIES.index(text) + 1 == highlighted
            colours = [pixels.CYAN if lit else pixels.YELLOW] * len(text)
            if lit:
                background[r][:len(text)] = [pixels.BROWN] * len(text)
        elif text.startswith(ERROR_LINE[:20]):
            background[r] = [pixels.RED] * cols
            colours = [pixels.YELLOW] * len(text)
        elif QUESTION_LINE.strip() in text:
            start = text.index(QUESTION_LINE.strip())
            background[r][start:start + len(QUESTION_LINE)] = [pixels.BLUE] * len(QUESTION_LINE)
            colours = [pixels.YELLOW] * len(text)
        elif table_row_colours(text):
            colours = table_row_colours(text)
        for c, ch in enumerate(text):
            if ch not in SMALL_MARKS and colours[c] is not None:
                text_colour[r][c] = colours[c]
    used = [r for r, text in enumerate(rows[:count]) if text]
    cursor = set()
    if used:
        last = used[-1]
        cursor = {(last, len(rows[last])), (last, len(rows[last]) + 1), (last + 1, 0)}
    return background, text_colour, cursor


def colour_faults(wrong, checked):
    """The cells of a colour check that were wrong, the commonest first."""
    total = sum(n for n, _ in wrong.values())
    parts = ["%d %s where %s is set (first at row %d, column %d)"
             % (n, pixels.NAMES[seen], pixels.NAMES[want], first[0] + 1, first[1] + 1)
             for (seen, want), (n, first) in sorted(wrong.items(), key=lambda kv: -kv[1][0])[:4]]
    return "%d of %d cells: " % (total, checked) + "; ".join(parts)


def settled_screen(t, wanted):
    """A screenshot of the screen once it has settled, and its rows, where
    wanted(rows) holds; (None, None) on timeout. The screenshot comes before
    the rows are read, as a terminal read by selection shows the selection
    afterwards, until the screen changes."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        time.sleep(0.8)
        shot = t.screenshot()
        rows = t.screen()
        if rows and wanted(rows):
            return rows, shot
    return None, None


def check_colours(t, state, wanted, highlighted=None):
    """The colours the terminal has drawn, cell by cell, beside what
    charcodes set: one check for the backgrounds, one for the text."""
    checks = ("colours, %s: every cell's background" % state, "colours, %s: every glyph's colour" % state)
    rows, shot = settled_screen(t, wanted)
    if not rows or shot is None or t.grid is None:
        why = "no screen read back" if not rows else "no screenshot" if shot is None else "no calibration"
        for check in checks:
            report(t.name, check, False, why)
        return
    background, text_colour, cursor = expected_colours(t, rows, highlighted)
    wrong_bg, wrong_text = {}, {}
    checked_bg = checked_text = 0
    for r in range(t.size[1]):
        for c in range(t.size[0]):
            if (r, c) in cursor:
                continue
            bg, fg = pixels.cell_colours(shot, t.grid, r, c)
            checked_bg += 1
            seen = t.grid.nearest(bg)
            if seen != background[r][c]:
                n, first = wrong_bg.get((seen, background[r][c]), (0, (r, c)))
                wrong_bg[(seen, background[r][c])] = (n + 1, first)
            if text_colour[r][c] is None or fg is None:
                continue
            checked_text += 1
            seen = fg
            if seen != text_colour[r][c]:
                n, first = wrong_text.get((seen, text_colour[r][c]), (0, (r, c)))
                wrong_text[(seen, text_colour[r][c])] = (n + 1, first)
    if wrong_bg or wrong_text:
        keep_screenshot(t.name + "-" + re.sub(r"[^a-z0-9]+", "-", state), shot)
    report(t.name, checks[0], not wrong_bg, colour_faults(wrong_bg, checked_bg) if wrong_bg else "",
           "%d cells" % checked_bg)
    report(t.name, checks[1], not wrong_text, colour_faults(wrong_text, checked_text) if wrong_text else "",
           "%d cells with a glyph" % checked_text)


def press_all(t, keys):
    for key in keys:
        t.press(key)


def colour_screens(t):
    """The menu with entry 3 highlighted, code entry with its error line
    and its question, and the table once it has scrolled, each checked for
    its colours."""
    rows = screen_where(t, lambda r: menu_shown(r) or menu_shown(r, ""))
    if not rows:
        report(t.name, "colours: menu shown", False, screen_summary(t.screen()))
        return
    press_all(t, "+++")
    check_colours(t, "menu, entry 3 highlighted", lambda r: menu_shown(r, "3"), highlighted=3)
    press_all(t, ["-", "Enter"])
    if not screen_where(t, lambda r: r[0].startswith(CODE_PROMPT)):
        report(t.name, "colours: code entry shown", False, screen_summary(t.screen()))
        return
    press_all(t, ["2", "5", "6", "Enter"])
    check_colours(t, "code entry, 256: error line", lambda r: any(row.startswith(ERROR_LINE[:20]) for row in r))
    press_all(t, ["Enter", "0", "Enter"])
    check_colours(t, "code entry, 0: question", question_shown)
    t.press("o")
    if not screen_where(t, menu_again):
        report(t.name, "colours: o goes back to the menu", False, screen_summary(t.screen()))
        return
    press_all(t, ["3", "Enter"])
    check_colours(t, "table, scrolled", lambda r: any(row.startswith("254 ") for row in r))
    t.press("Enter")
    screen_where(t, menu_again)


def run_colours(t):
    forget(t)
    t.size = COLOUR_SIZE
    try:
        started = t.start()
        report(t.name, "terminal started with charcodes, %dx%d for the colours" % COLOUR_SIZE, started,
               "no window or session")
        if started and t.grid:
            colour_screens(t)
            if not ended_early(t):
                check_quit(t)
    finally:
        t.stop()


# A full screen, the cursor in its bottom-right corner: where the encoding
# check of a locale that names none is hardest to get right.
FULL_SCREEN = "".join(f"text before charcodes, line {i}\n" for i in range(1, ROWS + 5)) + f"\033[{ROWS};{COLS}H"


def run_terminal(t):
    forget(t)
    if t.locale == "C":
        t.before = FULL_SCREEN
    try:
        started = t.start()
        report(t.name, "terminal started with charcodes", started, "no window or session")
        if started and check_menu(t):
            for check in (check_table, check_keys, check_resize, check_quit):
                if ended_early(t):
                    break
                check(t)
    finally:
        t.stop()


def simple(name, command, search, **kw):
    return lambda c, d, w: SimpleTerminal(c, d, w, name, command, search, **kw)


def with_keys(make, keys):
    def made(c, d, w):
        t = make(c, d, w)
        t.extra_keys = keys
        return t
    return made


GL = {"LIBGL_ALWAYS_SOFTWARE": "1"}
# Keys the terminals keep for themselves (scrolling, copying, their help,
# their tabs, mlterm's Ctrl+F1 a new window): they send nothing. qterminal
# keeps Shift with the arrows as konsole does.
KONSOLE_KEPT = ("Shift+Up", "Shift+Down", "Shift+Left", "Shift+Right")
VTE_KEPT = ("Ctrl+Insert",)

TERMINALS = {
    "xterm-utf8": lambda c, d, w: Xterm(c, d, w, "xterm-utf8", utf8=True, locale="C.UTF-8"),
    # A locale that names no encoding: charcodes asks the terminal.
    "xterm-latin1": lambda c, d, w: Xterm(c, d, w, "xterm-latin1", utf8=False, locale="C"),
    "xterm-utf8-C": lambda c, d, w: Xterm(c, d, w, "xterm-utf8-C", utf8=True, locale="C"),
    # A light theme: only the colours are checked.
    "xterm-light": lambda c, d, w: Xterm(c, d, w, "xterm-light", utf8=True, locale="C.UTF-8",
                                         options=["-fg", "black", "-bg", "white"]),
    "rxvt-unicode": with_keys(Rxvt, RXVT_KEYS),
    "kitty": Kitty,
    "tmux": Tmux,
    "tmux-xterm": TmuxInXterm,
    "screen": GnuScreen,
    "gnome-terminal": simple("gnome-terminal", ["dbus-run-session", "--", "gnome-terminal", "--wait",
                                                "--hide-menubar", "--geometry=COLSxROWS", "--", "SCRIPT"],
                             ("--class", "gnome-terminal"), kept_keys=VTE_KEPT),
    "xfce4-terminal": simple("xfce4-terminal", ["dbus-run-session", "--", "xfce4-terminal", "--disable-server",
                                                "--hide-menubar", "--hide-toolbar", "--hide-scrollbar",
                                                "--geometry=COLSxROWS", "-x", "SCRIPT"],
                             ("--class", "xfce4-terminal"), kept_keys=VTE_KEPT + ("F1",)),
    "sakura": simple("sakura", ["sakura", "-c", "COLS", "-r", "ROWS", "-e", "SCRIPT"], ("--class", "sakura"),
                     kept_keys=VTE_KEPT),
    "lxterminal": simple("lxterminal", ["lxterminal", "--geometry=COLSxROWS", "-e", "SCRIPT"],
                         ("--class", "lxterminal"),
                         kept_keys=VTE_KEPT + ("Ctrl+PageUp", "Ctrl+PageDown")),
    "konsole": simple("konsole", ["konsole", "--nofork", "--separate", "--hide-menubar", "--hide-tabbar",
                                  "-p", "TerminalColumns=COLS", "-p", "TerminalRows=ROWS", "-e", "SCRIPT"],
                      ("--class", "konsole"), extra_keys=KONSOLE_KEYS, kept_keys=KONSOLE_KEPT),
    "qterminal": simple("qterminal", ["qterminal", "-e", "SCRIPT"], ("--class", "qterminal"),
                        extra_keys=KONSOLE_KEYS, kept_keys=KONSOLE_KEPT),
    "st": simple("st", ["st", "-g", "COLSxROWS", "-n", "rt-st", "-e", "SCRIPT"], ("--classname", "rt-st"),
                 extra_keys=ST_KEYS),
    "zutty": simple("zutty", ["zutty", "-geometry", "COLSxROWS", "-name", "rt-zutty", "-e", "SCRIPT"],
                    ("--classname", "rt-zutty"), env=GL, extra_keys=ZUTTY_KEYS, drag_backwards=True,
                    kept_keys=("PageUp", "PageDown")),
    "alacritty": simple("alacritty", ["alacritty", "--class", "rt-alacritty", "-o", "window.dimensions.columns=COLS",
                                      "-o", "window.dimensions.lines=ROWS", "-e", "SCRIPT"],
                        ("--classname", "rt-alacritty"), env=GL),
    # mlterm's -N names the class of its window, not the instance.
    "mlterm": simple("mlterm", ["mlterm", "-g", "COLSxROWS", "-N", "rt-mlterm", "-e", "SCRIPT"],
                     ("--class", "rt-mlterm"), drops_leading_blank_rows=True, kept_keys=("Ctrl+F1",)),
}
# The program each terminal needs, where its name is not the terminal's.
PROGRAMS = {"xterm-utf8": "xterm", "xterm-latin1": "xterm", "xterm-utf8-C": "xterm", "xterm-light": "xterm",
            "rxvt-unicode": "urxvt", "tmux-xterm": "tmux"}
# Terminals with no window of their own, or run for their colours only.
NO_COLOURS = ("tmux",)
COLOURS_ONLY = ("xterm-light",)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    charcodes = os.path.abspath(argv[1])
    colours_only = "--colours-only" in argv[2:]
    names = [a for a in argv[2:] if a != "--colours-only"] or list(TERMINALS)
    unknown = [n for n in names if n not in TERMINALS]
    if unknown:
        print("unknown terminal: " + " ".join(unknown), file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="real-terminals-")
    os.makedirs(os.path.join(work, "home", ".config"))
    os.makedirs(os.path.join(work, "run"), mode=0o700)

    def ended(signum, frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, ended)
    try:
        _, display = start_xvfb()
        report("Xvfb", "display started", display is not None, "no display number within %g s" % WAIT)
        for name in names if display else []:
            program = PROGRAMS.get(name, name)
            if not shutil.which(program):
                report(name, "installed", False, "no program " + program)
                continue
            if not colours_only and name not in COLOURS_ONLY:
                run_terminal(TERMINALS[name](charcodes, display, work))
                if name in ("xterm-latin1", "xterm-utf8-C"):
                    run_typed_ahead(TERMINALS[name](charcodes, display, work))
            if name not in NO_COLOURS:
                run_colours(TERMINALS[name](charcodes, display, work))
    finally:
        processes.end_all()
        shutil.rmtree(work, ignore_errors=True)
    print("all checks ok" if failures == 0 else f"{failures} check(s) FAILED", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
