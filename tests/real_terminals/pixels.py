"""The colours a terminal has drawn, read from a screenshot of the X screen
(an XWD dump, as `xwd -root` writes it).

Before charcodes starts, each terminal shows a calibration screen (the
shell code CALIBRATION): row 1 in cells of red and green by turns, row 2 the
16 background colours (SGR 40 to 47, then 100 to 107) five cells each, row 3
five cells in reverse video, and the last row red. From it come the text
area's place and cell size on the X screen, and the terminal's own 16
colours, to which every colour seen later is matched.
"""

import struct

import numpy as np

NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "light grey",
         "dark grey", "light red", "light green", "yellow", "light blue", "light magenta",
         "light cyan", "white"]
BLACK, RED, GREEN, BROWN, BLUE, MAGENTA, CYAN, GREY = range(8)
YELLOW, WHITE = 11, 15
DEFAULT_BACKGROUND, DEFAULT_TEXT = 16, 17
NAMES += ["the default background", "the default text colour"]

# Shell code that draws the calibration screen, again whenever the size
# changes, until the file named by $go exists.
CALIBRATION = r'''
draw() {
  printf '\033[0m\033[2J\033[H'
  c=0
  while [ "$c" -lt "$2" ]; do
    if [ $((c % 2)) -eq 0 ]; then printf '\033[41m '; else printf '\033[42m '; fi
    c=$((c + 1))
  done
  printf '\033[0m\r\n'
  for i in 0 1 2 3 4 5 6 7; do printf '\033[4%sm     ' "$i"; done
  for i in 0 1 2 3 4 5 6 7; do printf '\033[10%sm     ' "$i"; done
  printf '\033[0m\r\n\033[7m     \033[0m\033[%s;1H\033[41m' "$1"
  c=1
  while [ "$c" -lt "$2" ]; do printf ' '; c=$((c + 1)); done
  printf '\033[0m\033[4;40H'
}
drawn=""
while [ ! -e "$go" ]; do
  size=$(stty size 2>/dev/null)
  if [ -n "$size" ] && [ "$size" != "$drawn" ]; then draw $size; drawn=$size; fi
  sleep 0.1
done
'''


def read_xwd(data):
    """The picture of an XWD dump as an array of rows of packed 0xRRGGBB
    values, or None."""
    if len(data) < 100:
        return None
    h = struct.unpack(">25I", data[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bits_per_pixel, bytes_per_line = h[7], h[11], h[12]
    masks = h[14:17]
    offset = header_size + h[19] * 12
    size = bits_per_pixel // 8
    if size not in (3, 4) or len(data) < offset + height * bytes_per_line:
        return None
    raw = np.frombuffer(data, dtype=np.uint8, count=height * bytes_per_line, offset=offset)
    raw = raw.reshape(height, bytes_per_line)[:, :width * size].reshape(height, width, size)
    raw = raw.astype(np.uint32)
    pixels = np.zeros((height, width), np.uint32)
    for place, byte in enumerate(range(size) if byte_order == 0 else range(size - 1, -1, -1)):
        pixels |= raw[:, :, byte] << (8 * place)
    packed = np.zeros((height, width), np.uint32)
    for mask, shift in zip(masks, (16, 8, 0)):
        low = (mask & -mask).bit_length() - 1
        packed |= ((pixels & mask) >> low) << shift
    return packed


def rgb(value):
    value = int(value)
    return (value >> 16) & 255, (value >> 8) & 255, value & 255


class Grid:
    """Where the terminal's cells are on the X screen, and its colours."""

    def __init__(self, x0, y0, w, h, cols, rows):
        self.x0, self.y0, self.w, self.h, self.cols, self.rows = x0, y0, w, h, cols, rows
        self.colours = []  # 16 palette colours, then the default background and text

    def box(self, row, col):
        """The pixel box of a cell, 0-based: (y from, y to, x from, x to)."""
        return (int(round(self.y0 + row * self.h)), int(round(self.y0 + (row + 1) * self.h)),
                int(round(self.x0 + col * self.w)), int(round(self.x0 + (col + 1) * self.w)))

    def centre(self, row, col):
        return int(self.x0 + (col + 0.5) * self.w), int(self.y0 + (row + 0.5) * self.h)

    def nearest(self, value):
        """The index of the terminal colour nearest to a packed pixel value."""
        r, g, b = rgb(value)
        best, best_distance = 0, None
        for index, colour in enumerate(self.colours):
            if colour is None:
                continue
            cr, cg, cb = rgb(colour)
            distance = (r - cr) ** 2 + (g - cg) ** 2 + (b - cb) ** 2
            if best_distance is None or distance < best_distance:
                best, best_distance = index, distance
        return best


def alternating_cells(line):
    """The longest run of cells of equal width in two colours by turns along
    one row of pixels: (x from, x to, count, first colour) or None."""
    edges = np.concatenate(([0], np.nonzero(line[1:] != line[:-1])[0] + 1, [len(line)]))
    runs = [(int(a), int(b), int(line[a])) for a, b in zip(edges[:-1], edges[1:])]
    best, start = None, 0
    for i in range(1, len(runs) + 1):
        ok = (i < len(runs) and abs((runs[i][1] - runs[i][0]) - (runs[start][1] - runs[start][0])) <= 1
              and (i - start < 2 or runs[i][2] == runs[i - 2][2]) and runs[i][2] != runs[i - 1][2])
        if not ok:
            if best is None or i - start > best[2]:
                best = (runs[start][0], runs[i - 1][1], i - start, runs[start][2])
            start = i
    return best if best and best[2] >= 20 else None


def find_grid(packed):
    """The grid of the calibration screen in a screenshot, or None."""
    changes = (packed[:, 1:] != packed[:, :-1]).sum(axis=1)
    band = np.nonzero(changes >= 20)[0]
    for y in band:
        cells = alternating_cells(packed[y])
        if cells is None:
            continue
        x0, x1, cols, red = cells
        y1 = y
        while y1 + 1 < len(packed) and np.array_equal(packed[y1 + 1, x0:x1], packed[y, x0:x1]):
            y1 += 1
        h = y1 - y + 1
        w = (x1 - x0) / cols
        grid = Grid(x0, int(y), w, h, cols, 0)
        last = None
        for yy in range(y1 + 1, len(packed)):
            xa, _ = grid.centre(0, 0)
            xb, _ = grid.centre(0, 1)
            if packed[yy, xa] == red and packed[yy, xb] == red:
                last = yy
                break
        if last is None:
            return None
        grid.rows = int(round((last - y) / h)) + 1
        colours = [packed[grid.centre(1, 5 * i + 2)[1], grid.centre(1, 5 * i + 2)[0]] for i in range(16)]
        if colours[1] != red:
            return None
        fg_x, fg_y = grid.centre(2, 2)
        bg_x, bg_y = grid.centre(2, 30)
        extra = [packed[bg_y, bg_x], packed[fg_y, fg_x]]
        grid.colours = [int(c) for c in colours] + [int(c) if c not in colours else None for c in extra]
        return grid
    return None


def cell_colours(packed, grid, row, col):
    """The background of a cell (the commonest pixel of its corners, where
    glyphs seldom reach) as a packed value, and the index of the terminal
    colour of its glyph, or None where the cell has no glyph to tell it by."""
    ya, yb, xa, xb = grid.box(row, col)
    cell = packed[ya:yb, xa:xb]
    corners = np.concatenate((cell[:2, :2].ravel(), cell[:2, -2:].ravel(), cell[-2:, :2].ravel(),
                              cell[-2:, -2:].ravel()))
    values, counts = np.unique(corners, return_counts=True)
    background = values[counts.argmax()]
    values, counts = np.unique(cell, return_counts=True)
    colours = np.array([rgb(v) for v in values], float)
    base = np.array(rgb(background), float)
    distances = ((colours - base) ** 2).sum(axis=1)
    glyph = distances >= 40 ** 2
    # Marks of a few pixels (a dot, a cedilla) are mostly smoothed edge:
    # too few to tell their colour by.
    if counts[glyph].sum() < 10:
        return background, None
    return background, glyph_colour(grid, base, colours[glyph], counts[glyph] * distances[glyph])


def glyph_colour(grid, base, colours, weights):
    """The terminal colour a glyph's pixels are drawn in. Smoothed edges
    mix the colour with the background, so each terminal colour is scored by
    how near the pixels lie to the line from the background to it, by how
    far the farthest pixel falls short of it, and, more, by how far any
    pixel goes past it (no mix goes beyond the colour itself)."""
    best, best_score = None, None
    for index, colour in enumerate(grid.colours):
        if colour is None:
            continue
        direction = np.array(rgb(colour), float) - base
        length = direction @ direction
        if length < 40 ** 2:
            continue
        t = (colours - base) @ direction / length
        off = colours - base - np.clip(t, 0, 1)[:, None] * direction
        score = (weights * (off ** 2).sum(axis=1)).sum() / weights.sum()
        reach = t.max()
        score += 4 * max(0.0, reach - 1.05) ** 2 * length + 0.25 * max(0.0, 1 - reach) ** 2 * length
        if best_score is None or score < best_score:
            best, best_score = index, score
    return best


def write_png(path, packed):
    """A screenshot as a PNG file, to look at when a check fails."""
    import zlib
    height, width = packed.shape
    rgb_rows = np.zeros((height, width * 3 + 1), np.uint8)
    for i, shift in enumerate((16, 8, 0)):
        rgb_rows[:, 1 + i::3] = (packed >> shift) & 255

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rgb_rows.tobytes(), 6)) + chunk(b"IEND", b""))
