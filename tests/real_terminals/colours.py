#!/usr/bin/env python3
"""Runs charcodes in real terminals on a private Xvfb display and checks
the colours each terminal draws, cell by cell, from a screenshot of its
window: the menu, the code entry with its error line, and the table after
it has scrolled.

Usage: colours.py CHARCODES [--display N] [TERMINAL...]

The display is :57 unless --display says otherwise. With COLOURS_KEEP
naming a folder, each terminal's swatches and last screen are saved there
as PNG files.

Each terminal prints one line per screen, "terminal: screen: ok" or
"...: FAILED: ..." with the cells whose background or text colour is not
the one charcodes sets, and a table at the end. The exit status is 1 when
a check failed; a terminal that is not installed or does not start is
skipped.

Before charcodes starts, the terminal shows its own 16 colours as
swatches (SGR 40 to 47 and 100 to 107), which give the cells' grid and the
palette each pixel is matched against: the bright yellow (11) charcodes'
menu entries are drawn in is told apart from the brown (3) a terminal that
only makes bold text bold would show, white (15) from light grey (7).
"""

import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left beside the sources
from terminals import Processes, run, wait_for  # noqa: E402

try:
    from PIL import Image, ImageGrab
except ImportError:  # pragma: no cover
    Image = ImageGrab = None

WAIT = 15.0
SCREEN = (1600, 1200)
processes = Processes()


# ------------------------------------------------------------ colours

def longest_run(flags):
    """The indices of the longest run of true flags."""
    best, start = (0, 0), None
    for i, f in enumerate(flags + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            if i - start > best[1] - best[0]:
                best = (start, i)
            start = None
    return list(range(*best))


def grid(swatch_img, cols, rows):
    """The text area's box, from the swatches: two rows of 32 cells from
    the top left cell, in colours other than the terminal's default
    background (the commonest colour of the window). Rows and columns of
    pixels where fewer than half as many differ as in the fullest are left
    out: the cursor, elsewhere, and the window's frame."""
    img = swatch_img
    w, h = img.size
    px = img.load()
    counts = {}
    for y in range(0, h, 3):
        for x in range(0, w, 3):
            counts[px[x, y][:3]] = counts.get(px[x, y][:3], 0) + 1
    default = max(counts, key=counts.get)
    def differs(x, y):
        return sum(abs(a - b) for a, b in zip(px[x, y][:3], default)) > 60
    # A line of the frame differs all along: it counts for nothing.
    row_hits = [sum(1 for x in range(w) if differs(x, y)) for y in range(h)]
    row_hits = [n if n < 0.8 * w else 0 for n in row_hits]
    if max(row_hits) == 0:
        return None
    ys = longest_run([row_hits[y] >= max(row_hits) / 2 for y in range(h)])
    col_hits = [sum(1 for y in ys if differs(x, y)) for x in range(w)]
    col_hits = [n if n < 0.8 * len(ys) or x not in (0, 1, w - 2, w - 1) else 0 for x, n in enumerate(col_hits)]
    xs = longest_run([col_hits[x] >= max(col_hits) / 4 for x in range(w)])
    x0, y0 = xs[0], ys[0]
    cw = (xs[-1] + 1 - x0) / 32
    ch = (ys[-1] + 1 - y0) / 2
    return x0, y0, x0 + cols * cw, y0 + rows * ch


def cell_box(box, cols, rows, col, row):
    x0, y0, x1, y1 = box
    cw, ch = (x1 - x0) / cols, (y1 - y0) / rows
    return int(x0 + col * cw), int(y0 + row * ch), int(x0 + (col + 1) * cw), int(y0 + (row + 1) * ch)


def read_palette(img, box, cols, rows):
    """The terminal's own 16 colours, from the swatches drawn before
    charcodes starts: SGR 40 to 47 on the first row, 100 to 107 on the
    second, four cells each; then its default background."""
    px = img.load()
    palette = []
    for row in (0, 1):
        for i in range(8):
            x0, y0, x1, y1 = cell_box(box, cols, rows, 4 * i + 1, row)
            palette.append(px[(x0 + x1) // 2, (y0 + y1) // 2][:3])
    x0, y0, x1, y1 = cell_box(box, cols, rows, cols - 3, rows - 3)
    palette.append(px[(x0 + x1) // 2, (y0 + y1) // 2][:3])
    return palette


def nearest(palette, rgb):
    """The palette index nearest to a colour; a bright colour the terminal
    draws as its normal one counts as the normal one."""
    best = min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))
    return best


def same_colour(palette, a, b):
    return a == b or sum((x - y) ** 2 for x, y in zip(palette[a], palette[b])) < 300


def cell_pixels(img, box, cols, rows):
    """For each cell (row-major), how many of its pixels have each colour."""
    px = img.load()
    out = []
    for row in range(rows):
        line = []
        for col in range(cols):
            x0, y0, x1, y1 = cell_box(box, cols, rows, col, row)
            counts = {}
            for yy in range(y0 + 1, y1 - 1):
                for xx in range(x0 + 1, x1 - 1):
                    p = px[xx, yy][:3]
                    counts[p] = counts.get(p, 0) + 1
            line.append(counts)
        out.append(line)
    return out


# ------------------------------------------------------------ what charcodes shows

# Palette indices (ANSI): charcodes' cyan background 6, red 1; its
# yellow text the bright yellow 11, white the bright white 15.
CYAN, RED, YELLOW, WHITE = 6, 1, 11, 15
NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "grey",
         "dark grey", "light red", "light green", "yellow", "light blue", "light magenta", "light cyan",
         "white", "the default background"]


def expected(screen, cols, rows):
    """For each cell, the background index and the ink indices allowed."""
    want = [[(CYAN, {WHITE}) for _ in range(cols)] for _ in range(rows)]
    if screen == "menu":
        for col in range(cols):
            want[1][col] = (CYAN, {RED})
            for r in range(2, 6):
                want[r][col] = (CYAN, {YELLOW})
    elif screen == "error line":
        # Below the prompt (72 columns, on more rows in a narrower window)
        # and the "256" typed.
        band = -(-72 // cols) + 1
        for col in range(cols):
            want[band][col] = (RED, {YELLOW})
    elif screen == "table":
        for r in range(rows):
            for col in range(cols):
                want[r][col] = (CYAN, {WHITE, YELLOW})
    return want


def to_segment(p, a, b):
    """The distance from colour p to the blends of a and b."""
    ab = [y - x for x, y in zip(a, b)]
    length = sum(v * v for v in ab)
    t = 0.0 if length == 0 else max(0.0, min(1.0, sum((q - x) * v for q, x, v in zip(p, a, ab)) / length))
    return sum((q - (x + t * v)) ** 2 for q, x, v in zip(p, a, ab)) ** 0.5


def wrong_ink(ink, allowed, wanted_bg, palette):
    """The palette colour the ink is drawn in, when it is none of those
    allowed: most of its farthest pixels nearer to another colour of the
    palette than to any blend of the background with an allowed one
    (anti-aliased edges are such blends). None when right."""
    bg, pixels = ink
    others = [k for k in range(len(palette))
              if not any(same_colour(palette, k, w) for w in allowed) and not same_colour(palette, k, wanted_bg)]
    votes = {}
    for p in pixels:
        blend = min(to_segment(p, bg, palette[w]) for w in allowed)
        k = min(others, key=lambda k: sum((a - b) ** 2 for a, b in zip(palette[k], p)))
        if sum((a - b) ** 2 for a, b in zip(palette[k], p)) ** 0.5 < blend:
            votes[k] = votes.get(k, 0) + 1
    if sum(votes.values()) * 2 <= len(pixels):
        return None
    return max(votes, key=votes.get)


def differences(seen, want, palette):
    """Cells whose background is not the one wanted (a glyph that fills
    most of its cell, as "#" or "@" in a small font, still leaves a quarter
    of it), and cells whose text is of a colour not allowed: of the pixels
    far from the background, the farthest; a colour the terminal draws
    alike to the one wanted counts as it."""
    wrong_bg, wrong_text, examples = 0, 0, []
    for r, (srow, wrow) in enumerate(zip(seen, want)):
        for c, (counts, (wbg, winks)) in enumerate(zip(srow, wrow)):
            total = sum(counts.values()) or 1
            near = {p: n for p, n in counts.items() if same_colour(palette, nearest(palette, p), wbg)}
            if sum(near.values()) < 0.25 * total:
                wrong_bg += 1
                if len(examples) < 4:
                    commonest = max(counts, key=counts.get) if counts else palette[16]
                    examples.append(f"{c + 1},{r + 1} on {NAMES[nearest(palette, commonest)]}")
                continue
            bg = max(near, key=near.get)
            far = [p for p in counts if sum(abs(a - b) for a, b in zip(p, bg)) > 150]
            if sum(counts[p] for p in far) < 3:
                continue
            far.sort(key=lambda p: -sum((a - b) ** 2 for a, b in zip(p, bg)))
            k = wrong_ink((bg, far[:5]), winks, wbg, palette)
            if k is None:
                continue
            wrong_text += 1
            if len(examples) < 4:
                examples.append(f"{c + 1},{r + 1} {NAMES[k]} text")
    return wrong_bg, wrong_text, examples


# ------------------------------------------------------------ terminals

def swatches():
    out = "\x1b[0m\x1b[H\x1b[2J"
    for base in (40, 100):
        out += "".join(f"\x1b[{base + i}m    " for i in range(8)) + "\x1b[0m\r\n"
    return out + "\x1b[12;60H"


def command(charcodes, work, locale):
    """The terminal's swatches, then charcodes once they have been seen."""
    script = ('printf "%s" "$5"; : > "$4"; while [ ! -e "$6" ]; do sleep 0.1; done; '
              'stty size > "$1"; LANG="$2" "$0"; echo $? > "$3"')
    return ["sh", "-c", script, charcodes, os.path.join(work, "size"), locale, os.path.join(work, "status"),
            os.path.join(work, "swatches"), swatches(), os.path.join(work, "go")]


def terminals(cmd):
    """name, program, argv; the command charcodes runs in, TERM as the
    terminal sets it."""
    sh = cmd
    joined = " ".join("'" + a.replace("'", "'\\''") + "'" for a in sh)
    return [
        ("xterm -fg black -bg white", "xterm", ["xterm", "-geometry", "80x25", "-u8", "-fg", "black",
                                                "-bg", "white", "-e", *sh]),
        ("xterm -fg grey90 -bg black", "xterm", ["xterm", "-geometry", "80x25", "-u8", "-fg", "grey90",
                                                 "-bg", "black", "-e", *sh]),
        ("rxvt-unicode", "urxvt", ["urxvt", "-geometry", "80x25", "-e", *sh]),
        ("kitty", "kitty", ["kitty", "--config", "NONE", "-o", "initial_window_width=80c",
                            "-o", "initial_window_height=25c", "-o", "remember_window_size=no",
                            "-o", "linux_display_server=x11", *sh]),
        ("gnome-terminal", "gnome-terminal", ["dbus-launch", "--exit-with-session", "gnome-terminal",
                                              "--wait", "--geometry=80x25", "--", *sh]),
        ("xfce4-terminal", "xfce4-terminal", ["dbus-launch", "--exit-with-session", "xfce4-terminal",
                                              "--disable-server", "--geometry=80x25", "-x", *sh]),
        ("sakura", "sakura", ["sakura", "-c", "80", "-r", "25", "-x", joined]),
        ("lxterminal", "lxterminal", ["lxterminal", "--no-remote", "--geometry=80x25", "-e", joined]),
        ("konsole", "konsole", ["konsole", "--nofork", "-p", "TerminalColumns=80", "-p", "TerminalRows=25",
                                "-e", *sh]),
        ("qterminal", "qterminal", ["qterminal", "-e", joined]),
        ("st", "stterm", ["stterm", "-g", "80x25", "-e", *sh]),
        ("zutty", "zutty", ["zutty", "-geometry", "80x25", "-e", *sh]),
        ("alacritty", "alacritty", ["alacritty", "-o", "window.dimensions.columns=80",
                                    "-o", "window.dimensions.lines=25", "-e", *sh]),
        ("mlterm", "mlterm", ["mlterm", "-g", "80x25", "-e", *sh]),
        ("GNU screen in xterm", "screen", ["xterm", "-geometry", "80x25", "-u8", "-e", "screen", "-c",
                                           "/dev/null", *sh]),
    ]


crop = None  # the terminal's window, once found


def grab(display):
    img = ImageGrab.grab(xdisplay=display).convert("RGB")
    if crop is None:
        return img
    x, y, w, h = crop
    return img.crop((max(x, 0), max(y, 0), x + w, y + h))


def settle_screen(display, previous=None, timeout=4.0):
    """A screenshot once two in a row are alike."""
    last = grab(display)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.4)
        now = grab(display)
        if list(now.getdata()) == list(last.getdata()):
            return now
        last = now
    return last


def xdotool(display, *args):
    env = dict(os.environ, DISPLAY=display)
    run(["xdotool", *args], env=env)


def type_keys(display, text):
    for ch in text:
        if ch == "\r":
            xdotool(display, "key", "Return")
        else:
            xdotool(display, "type", "--delay", "40", ch)
        time.sleep(0.05)


def window_box(display):
    """The largest window shown: the terminal's, with no window manager."""
    env = dict(os.environ, DISPLAY=display)
    best = None
    for wid in run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env).stdout.split():
        out = run(["xdotool", "getwindowgeometry", "--shell", wid], env=env).stdout.decode()
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            continue
        if (w, h) == SCREEN:
            continue  # an input-only or root-sized window of the toolkit's
        if best is None or w * h > best[2] * best[3]:
            best = (x, y, w, h)
    return best


def focus_any(display):
    env = dict(os.environ, DISPLAY=display)
    r = run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env)
    ids = r.stdout.split()
    if ids:
        run(["xdotool", "windowfocus", ids[-1]], env=env)
        run(["xdotool", "windowactivate", ids[-1]], env=env)
    return bool(ids)


def run_terminal(name, charcodes, display):
    work = tempfile.mkdtemp(prefix="colours-")
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LIBGL_ALWAYS_SOFTWARE="1")
    env.pop("LC_ALL", None)
    argv = next(a for n, _, a in terminals(command(charcodes, work, "C.UTF-8")) if n == name)
    p = None
    results = {}
    try:
        p = processes.start(argv, env=env)
        if not wait_for(lambda: os.path.exists(os.path.join(work, "swatches")), timeout=WAIT):
            return None
        time.sleep(1.0)
        global crop
        crop = window_box(display)
        swatch_img = settle_screen(display)
        if os.environ.get("COLOURS_KEEP"):
            swatch_img.save(os.path.join(os.environ["COLOURS_KEEP"], name.replace(" ", "_") + "-swatches.png"))
        open(os.path.join(work, "go"), "w").close()
        size_file = os.path.join(work, "size")
        if not wait_for(lambda: os.path.exists(size_file) and open(size_file).read().strip(), timeout=WAIT):
            return None
        rows, cols = (int(v) for v in open(size_file).read().split())
        box = grid(swatch_img, cols, rows)
        if box is None:
            return {"swatches": (False, "no swatches seen")}
        time.sleep(1.0)
        focus_any(display)
        palette = read_palette(swatch_img, box, cols, rows)
        steps = [("menu", ""), ("table", "3\r"), ("error line", "\r2\r256\r")]
        for screen, keys in steps:
            type_keys(display, keys)
            img = settle_screen(display)
            if screen == "menu":
                if os.environ.get("COLOURS_KEEP"):
                    img.save(os.path.join(os.environ["COLOURS_KEEP"], name.replace(" ", "_") + ".png"))
            seen = cell_pixels(img, box, cols, rows)
            bg, ink, examples = differences(seen, expected(screen, cols, rows), palette)
            # The cursor's cell, drawn as a block in most terminals.
            ok = bg + ink <= 1
            note = f"{cols}x{rows}" if ok else f"{bg} cells on another background, {ink} in another text colour: " + ", ".join(examples)
            results[screen] = (ok, note)
        return results
    finally:
        crop = None
        if p is not None:
            processes.end(p)
            processes.started.remove(p)
        shutil.rmtree(work, ignore_errors=True)


def start_xvfb(number):
    display = f":{number}"
    xvfb = processes.start(["Xvfb", display, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"])
    ok = wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), timeout=WAIT)
    return xvfb, display if ok else None


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    charcodes = argv[1]
    rest = argv[2:]
    number = 57
    if rest[:1] == ["--display"]:
        number = int(rest[1])
        rest = rest[2:]
    if ImageGrab is None:
        print("colours.py: python3-pil is needed")
        return 2
    failures = 0
    table = []
    try:
        _, display = start_xvfb(number)
        if display is None:
            print(f"Xvfb: display :{number} did not start")
            return 1
        # A window manager would place and decorate windows: none here.
        for name, program, _ in terminals(["true"]):
            if rest and name not in rest:
                continue
            if shutil.which(program) is None:
                table.append((name, "not installed"))
                print(f"{name}: skipped: {program} is not installed", flush=True)
                continue
            results = None
            try:
                results = run_terminal(name, charcodes, display)
            except Exception as e:  # a terminal that will not start
                print(f"{name}: skipped: {e}", flush=True)
            if results is None:
                table.append((name, "did not start"))
                print(f"{name}: skipped: no window or charcodes did not start", flush=True)
                continue
            summary = []
            for screen, (ok, note) in results.items():
                print(f"{name}: {screen}: " + ("ok" if ok else "FAILED: ") + ("" if ok else note), flush=True)
                failures += 0 if ok else 1
                summary.append(f"{screen} {'ok' if ok else 'FAILED'}")
            table.append((name, ", ".join(summary)))
    finally:
        processes.end_all()
    print()
    print("| terminal | colours drawn |")
    print("|---|---|")
    for name, summary in table:
        print(f"| {name} | {summary} |")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
