// Output interpreter: arbitrary operations on screens of arbitrary size.
// The cursor stays on the screen and the colours in range; with no
// terminal nothing but text goes out; a real terminal emulator fed with
// what was sent puts its cursor where the interpreter says it is and shows
// every cell the interpreter counts as known as it says: character,
// background, text colour, bold and blink; and the clears left out as
// changing nothing really change nothing: a second emulator that gets
// every clear looks the same on every cell the first knows, a written
// blank and a cleared cell alike. A third interpreter runs the same
// operations in output groups, opened, sent and closed where the input
// says: each time it has sent its group, its terminal looks as the one of
// the operations one by one, and shows every cell it knows as it says;
// among the operations, rows drawn again as the rows above or below them,
// or as themselves moved sideways.
// A fourth runs them in groups too, some of the operations inside a group
// as another writer's around it, from a cursor of their own: each time it
// has sent something, its terminal shows every cell it knows as it says.
#include <vterm.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "crt/output.hpp"

namespace crt = quinvel::crt;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void collect(void* context, const char* bytes, std::size_t len) {
  static_cast<std::string*>(context)->append(bytes, len);
}

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// What the grouped interpreter does before an operation, from the high
// part of the operation's first byte.
enum class GroupStep { none, begin_or_end, send, around };

GroupStep group_step(const Input& in) {
  if (!in.more()) return GroupStep::none;
  int high = in.data[in.at] / 9;
  if (high % 4 == 0) return GroupStep::begin_or_end;
  if (high % 4 == 1) return GroupStep::send;
  return high % 8 == 2 ? GroupStep::around : GroupStep::none;
}

// Row y drawn again as the screen holds row `from`, cell by cell in its
// colours, or a few new characters when `from` is off the screen.
void draw_row_as(crt::Output& o, crt::Sink& sink, int y, int from, Input& in) {
  crt::Screen& s = o.screen;
  crt::out_goto(o, sink, 1, y);
  if (from < 1 || from > s.height) {
    char text[8];
    int n = in.next() % 8;
    for (int i = 0; i < n; ++i) text[i] = static_cast<char>('A' + in.next() % 26);
    crt::out_text(o, sink, std::string_view(text, static_cast<std::size_t>(n)));
    crt::out_clear_to_eol(o, sink);
    return;
  }
  for (int x = 1; x <= s.width; ++x) {
    crt::Cell c = crt::cell_at(s, x, from);
    if (c.text != crt::default_colour) crt::out_text_colour(o, sink, static_cast<std::uint8_t>(c.text + (c.blink ? 16 : 0)));
    if (c.background != crt::terminal_background) crt::out_background(o, sink, c.background);
    char code = static_cast<char>(c.code < 32 || c.code == 127 ? ' ' : c.code);
    crt::out_text(o, sink, std::string_view(&code, 1));
  }
}

// Row y drawn again as it stands moved `by` columns to the right (left
// when negative), as a horizontal scroll draws it, with a few new
// characters where it comes in.
void draw_row_moved(crt::Output& o, crt::Sink& sink, int y, int by, Input& in) {
  crt::Screen& s = o.screen;
  crt::Cell row[crt::max_columns];
  for (int x = 1; x <= s.width; ++x) row[x - 1] = crt::cell_at(s, x, y);
  crt::out_goto(o, sink, 1, y);
  for (int x = 1; x <= s.width; ++x) {
    int from = x - by;
    crt::Cell c = from >= 1 && from <= s.width ? row[from - 1] : crt::Cell{static_cast<std::uint8_t>('a' + in.next() % 26), 7, 0, false, true, false};
    crt::out_text_colour(o, sink, static_cast<std::uint8_t>(c.text + (c.blink ? 16 : 0)));
    crt::out_background(o, sink, c.background == crt::terminal_background ? 0 : c.background);
    char code = static_cast<char>(c.code < 32 || c.code == 127 ? ' ' : c.code);
    crt::out_text(o, sink, std::string_view(&code, 1));
  }
}

// A block of rows drawn again as the rows a few above or below it, as a
// list or a log scrolled, or lines inserted or deleted, would draw them;
// or now and then a single row as itself moved a few columns sideways.
void shift_rows(crt::Output& o, crt::Sink& sink, Input& in) {
  crt::Screen& s = o.screen;
  int top = 1 + in.next() % s.height;
  int bottom = top + in.next() % (s.height - top + 1);
  std::uint8_t how = in.next();
  int by = how % 7 - 3;
  if (by == 0) by = 1;
  if (top == bottom && how / 7 % 2 == 1) {
    draw_row_moved(o, sink, top, by, in);
    return;
  }
  if (by > 0) {
    for (int y = top; y <= bottom; ++y) draw_row_as(o, sink, y, y + by > bottom ? 0 : y + by, in);
  } else {
    for (int y = bottom; y >= top; --y) draw_row_as(o, sink, y, y + by < top ? 0 : y + by, in);
  }
}

void one_operation(crt::Output& o, crt::Sink& sink, Input& in) {
  switch (in.next() % 10) {
    case 0: case 1: {
      char text[16];
      int n = in.next() % 16;
      for (int i = 0; i < n; ++i) text[i] = static_cast<char>(in.next());
      crt::out_text(o, sink, std::string_view(text, static_cast<std::size_t>(n)));
      break;
    }
    case 2: crt::out_line_end(o, sink); break;
    case 3: crt::out_text_colour(o, sink, in.next()); break;
    case 4: crt::out_background(o, sink, in.next()); break;
    case 5: crt::out_clear_screen(o, sink); break;
    case 6: crt::out_clear_to_eol(o, sink); break;
    case 7: {
      int x = in.next();
      crt::out_goto(o, sink, x, in.next());
      break;
    }
    case 8: crt::out_text(o, sink, "\x1b["); break;  // a sequence split across writes
    default: shift_rows(o, sink, in); break;
  }
}

// A terminal emulator fed with what one interpreter sent. The emulator
// reads single bytes above 127 as 7-bit ones, so an ISO-8859-1 stream is
// handed to it in UTF-8; bytes 128..159 never come, since the interpreter
// sends a placeholder for them.
struct Emulator {
  VTerm* vt;
  VTermState* state;
  VTermScreen* screen;
  int width, height;
  bool latin1;
  Emulator(int w, int h, bool utf8) : vt(vterm_new(h, w)), width(w), height(h), latin1(!utf8) {
    vterm_set_utf8(vt, 1);
    state = vterm_obtain_state(vt);
    vterm_state_set_bold_highbright(state, 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;
  void feed(std::string& bytes) {
    std::string in_utf8;
    for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      if (!latin1 || b < 0x80) {
        in_utf8 += c;
      } else {
        in_utf8 += static_cast<char>(0xC0 | (b >> 6));
        in_utf8 += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    vterm_input_write(vt, in_utf8.data(), in_utf8.size());
    bytes.clear();
  }
  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    return pos;
  }
  // The same characters and backgrounds, and for a cell that is not blank
  // the same text colour, bold and blink; with `blank_alike`, a blank
  // written counts as a cell cleared: what a user sees.
  bool same_cells(const Emulator& other, bool blank_alike = false) const {
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        VTermScreenCell a{};
        VTermScreenCell b{};
        vterm_screen_get_cell(screen, {row, col}, &a);
        vterm_screen_get_cell(other.screen, {row, col}, &b);
        std::uint32_t ca = blank_alike && a.chars[0] == 0 ? ' ' : a.chars[0];
        std::uint32_t cb = blank_alike && b.chars[0] == 0 ? ' ' : b.chars[0];
        if (ca != cb || !vterm_color_is_equal(&a.bg, &b.bg)) return false;
        bool blank = ca == 0 || ca == ' ';
        if (!blank && (text_colour(a.fg) != text_colour(b.fg) || a.attrs.bold != b.attrs.bold ||
                       a.attrs.blink != b.attrs.blink))
          return false;
      }
    }
    return true;
  }
  // What a user sees is the same, on every cell that `s` knows (a cell
  // waiting for the encoding shows whatever was there before): characters,
  // a cleared cell and a written blank alike; backgrounds, the terminal's
  // own apart from every named one; for a cell that is not blank, the text
  // colour, bold and blink.
  bool looks_as(const Emulator& other, const crt::Screen& s) const {
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        if (!crt::cell_at(s, col + 1, row + 1).known) continue;
        VTermScreenCell a{};
        VTermScreenCell b{};
        vterm_screen_get_cell(screen, {row, col}, &a);
        vterm_screen_get_cell(other.screen, {row, col}, &b);
        std::uint32_t ca = a.chars[0] == 0 ? ' ' : a.chars[0];
        std::uint32_t cb = b.chars[0] == 0 ? ' ' : b.chars[0];
        if (ca != cb || background(a.bg) != background(b.bg)) return false;
        if (ca != ' ' && (text_colour(a.fg) != text_colour(b.fg) || a.attrs.bold != b.attrs.bold ||
                          a.attrs.blink != b.attrs.blink))
          return false;
      }
    }
    return true;
  }
  static int background(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
  }
  // Every cell the interpreter knows is shown as it says. A blank shows
  // its background alone: its text colour, bold and blink cannot be seen.
  bool shows(const crt::Screen& s) const {
    for (int row = 1; row <= height; ++row) {
      for (int col = 1; col <= width; ++col) {
        const crt::Cell& want = crt::cell_at(s, col, row);
        if (!want.known) continue;
        VTermScreenCell got{};
        vterm_screen_get_cell(screen, {row - 1, col - 1}, &got);
        if (!same_background(want, got.bg)) return false;
        std::uint32_t shown = got.chars[0] == 0 ? ' ' : got.chars[0];
        if (shown != expected_character(want.code, !latin1)) return false;
        if (want.code == ' ') continue;
        if (!same_text_colour(want.text, got.fg)) return false;
        bool bold = want.text != crt::default_colour && want.text >= 8;
        if (bold != (got.attrs.bold != 0) || want.blink != (got.attrs.blink != 0))
          return false;
      }
    }
    return true;
  }
  static std::uint32_t expected_character(std::uint8_t code, bool utf8) {
    if (code < 0x80 || code >= 0xA0) return code;
    return utf8 ? 0xFFFD : '?';
  }
  static bool same_background(const crt::Cell& want, const VTermColor& got) {
    if (want.background == crt::terminal_background) return VTERM_COLOR_IS_DEFAULT_BG(&got);
    return !VTERM_COLOR_IS_DEFAULT_BG(&got) && VTERM_COLOR_IS_INDEXED(&got) &&
           got.indexed.idx == crt::ansi_colour(want.background);
  }
  // The palette index of a text colour (8 to 15 for the bright ones), -1
  // for the terminal's own, -2 for a colour never sent.
  static int text_colour(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return -1;
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
  }
  static bool same_text_colour(std::uint8_t text, const VTermColor& got) {
    if (text == crt::default_colour) return text_colour(got) == -1;
    return text_colour(got) == crt::ansi_colour(text % 8) + (text >= 8 ? 8 : 0);
  }
};

// One interpreter of the operations: the screen it keeps, and the bytes it
// sent for the emulator to replay.
struct Interpreter {
  crt::Output& output;
  crt::Screen& screen = output.screen;
  std::string sent;
  crt::Sink sink;
};

// The flags' bits: 1 sequences, 2 UTF-8, 4 the terminal's encoding not known
// at first (codes of 128 or more wait until the first send of the grouped
// interpreter), 8 the colours' reset owed, as at start, to go with the
// first colours.
void start(Interpreter& it, int width, int height, std::uint8_t flags) {
  crt::out_reset(it.output, width, height, (flags & 1) != 0, (flags & 2) != 0);
  it.sink.drain = collect;
  it.sink.context = &it.sent;
  it.screen.encoding_pending = (flags & 4) != 0;
  if ((flags & 8) != 0) crt::out_reset_owed(it.output);
}

// The operation, inside a group as another writer's around it when
// `beside`: from that writer's cursor, sent at once, the terminal then
// showing every cell known as the screen says, the group's put aside.
void around_step(Interpreter& it, Emulator& vt, Input& in, bool beside, crt::Cursor& other) {
  if (!beside) {
    one_operation(it.output, it.sink, in);
    return;
  }
  crt::out_step_out_of_group(it.output);
  crt::Cursor group = crt::out_cursor(it.output);
  crt::out_put_cursor(it.output, other);
  one_operation(it.output, it.sink, in);
  crt::out_settle(it.output, it.sink);
  crt::sink_flush(it.sink);
  if (it.screen.sequences && it.output.escape.state == crt::Escape::none) {
    vt.feed(it.sent);
    check(vt.shows(it.screen));
  }
  other = crt::out_cursor(it.output);
  crt::out_put_cursor(it.output, group);
  crt::out_step_back_into_group(it.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  int width = 2 + in.next() % 100;  // the emulator mishandles a one-column screen
  int height = 1 + in.next() % 40;
  std::uint8_t flags = in.next();
  bool sequences = (flags & 1) != 0;
  bool utf8 = (flags & 2) != 0;

  // Static: a screen is large, and out_reset() sets it up.
  static crt::Output outputs[4];
  Interpreter one{outputs[0], outputs[0].screen, {}, {}};
  Interpreter every_clear{outputs[1], outputs[1].screen, {}, {}};
  Interpreter grouped{outputs[2], outputs[2].screen, {}, {}};
  Interpreter around{outputs[3], outputs[3].screen, {}, {}};
  for (Interpreter* it : {&one, &every_clear, &grouped, &around}) start(*it, width, height, flags);
  every_clear.screen.every_clear = true;
  bool in_group = false;
  crt::Cursor other = crt::out_cursor(around.output);

  Emulator vt(width, height, utf8);
  Emulator every_clear_vt(width, height, utf8);
  Emulator grouped_vt(width, height, utf8);
  Emulator around_vt(width, height, utf8);
  bool compare = sequences;

  while (in.more()) {
    Input again = in;
    Input once_more = in;
    Input beside = in;
    GroupStep step = group_step(in);
    bool sent_now = !in_group;
    if (step == GroupStep::begin_or_end) {
      if (in_group) crt::out_end_group(grouped.output, grouped.sink);
      else crt::out_begin_group(grouped.output, grouped.sink);
      if (in_group) crt::out_end_group(around.output, around.sink);
      else crt::out_begin_group(around.output, around.sink);
      if (!in_group) other = crt::out_cursor(around.output);
      in_group = !in_group;
    }
    one_operation(one.output, one.sink, in);
    one_operation(every_clear.output, every_clear.sink, again);
    one_operation(grouped.output, grouped.sink, once_more);
    around_step(around, around_vt, beside, in_group && step == GroupStep::around, other);
    if (step == GroupStep::send && one.screen.encoding_pending) {
      crt::out_encoding_known(one.output, one.sink);
      crt::out_encoding_known(every_clear.output, every_clear.sink);
      crt::out_encoding_known(grouped.output, grouped.sink);
      crt::out_encoding_known(around.output, around.sink);
    }
    if (!in_group || step == GroupStep::send) {
      crt::out_settle(grouped.output, grouped.sink);
      crt::sink_flush(grouped.sink);
      crt::out_settle(around.output, around.sink);
      crt::sink_flush(around.sink);
      sent_now = true;
    } else {
      sent_now = false;
    }
    crt::out_settle(one.output, one.sink);
    crt::out_settle(every_clear.output, every_clear.sink);
    crt::sink_flush(one.sink);
    crt::sink_flush(every_clear.sink);
    check(one.screen.x >= 1 && one.screen.x <= width && one.screen.y >= 1 && one.screen.y <= height);
    const crt::Pen& pen = one.screen.pen;
    check((pen.text < 16 || pen.text == crt::default_colour) &&
          (pen.background < 8 || pen.background == crt::terminal_background));
    if (!sequences) check(one.sent.find('\x1b') == std::string::npos);
    if (compare && one.output.escape.state == crt::Escape::none) {
      vt.feed(one.sent);
      every_clear_vt.feed(every_clear.sent);
      VTermPos pos = vt.cursor();
      check(pos.row == one.screen.y - 1 && pos.col == one.screen.x - 1);
      check(vt.shows(one.screen));
      check(every_clear_vt.shows(every_clear.screen));
      check(vt.looks_as(every_clear_vt, one.screen));
      if (sent_now && around.output.escape.state == crt::Escape::none) {
        around_vt.feed(around.sent);
        check(around_vt.shows(around.screen));
      }
      if (sent_now) {
        grouped_vt.feed(grouped.sent);
        VTermPos at = grouped_vt.cursor();
        check(at.row == grouped.screen.y - 1 && at.col == grouped.screen.x - 1);
        check(grouped_vt.shows(grouped.screen));
        check(grouped_vt.looks_as(vt, grouped.screen));
      }
    }
  }
  // Drawn again on a terminal that lost everything, the screen looks as
  // the one that saw the whole run, once what waited for the encoding is
  // drawn.
  if (compare && one.output.escape.state == crt::Escape::none) {
    crt::out_encoding_known(one.output, one.sink);
    crt::sink_flush(one.sink);
    vt.feed(one.sent);
    check(vt.shows(one.screen));
    Emulator fresh(width, height, utf8);
    crt::out_repaint(one.output, one.sink);
    crt::sink_flush(one.sink);
    fresh.feed(one.sent);
    check(fresh.same_cells(vt, true));
    check(fresh.shows(one.screen));
    VTermPos pos = fresh.cursor();
    check(pos.row == one.screen.y - 1 && pos.col == one.screen.x - 1);
  }
  return 0;
}
