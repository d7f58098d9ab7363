// The console's public operations. The decisions about bytes are made by
// the key decoder and the output interpreter; the process and its
// terminal are looked after by the attach, the mode, the signals and job
// control; here the operations are put together, and the bytes written
// out.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {

// ---------------------------------------------------------------- writes

namespace {

constexpr const char* write_failed_line = "\xe9" "criture sur la sortie standard impossible";
constexpr const char* input_ended_line = "fin de l'entr\xe9" "e clavier";
// What ended or failed while control was handed back ends the program, as
// it would have then, once the program asks for the default again.
[[noreturn]] void end_as_by_default() {
  if (console.output_error != 0) fail(write_failed_line, console.output_error, exit_write_failed);
  fail(input_ended_line, 0, exit_input_ended);
}

// Once a handler has given the terminal back, a write cut short goes no
// further: the handler's ending comes after the program's last bytes.
void write_all(int fd, const char* bytes, std::size_t len) {
  while (len > 0) {
    if (console.out_tty && given_back.load()) return;
    ssize_t n = write_keeping_pipes_quiet(fd, bytes, len, console.out_pipe);
    if (n > 0) {
      bytes += n;
      len -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      int error = n < 0 ? errno : EIO;
      if (!console.return_on_end) fail(write_failed_line, error, exit_write_failed);
      console.output_error = error;  // and what follows is dropped
      return;
    }
  }
}

}  // namespace

void end_as_by_default_if_due() {
  if ((console.input_ended || console.output_error != 0) && !console.return_on_end) end_as_by_default();
}

void input_has_ended() {
  if (!console.return_on_end) fail(input_ended_line, 0, exit_input_ended);
  console.input_ended = true;
}

// Once a handler has given the terminal back, nothing more reaches it.
void drain_to_terminal(void*, const char* bytes, std::size_t len) {
  if (console.dying || console.output_gone) return;
  if (console.output_error != 0 && !console.return_on_end) end_as_by_default();
  if (console.output_error != 0) return;
  if (!console.out_tty) {
    write_all(console.out_fd, bytes, len);
    return;
  }
  TerminalUse use;
  if (use.allowed) write_all(console.out_fd, bytes, len);
}

void flush_now() {
  out_settle(console.output, console.sink);
  sink_flush(console.sink);
}

void send() {
  if (console.group_depth == 0) flush_now();
}

void begin_operation(bool streams_noticed) {
  ensure_attached();
  if (!streams_noticed) notice_streams_left();
  take_events();
  if (console.redraw_owed) run_owed_redraw();
  finish_encoding_probe_if_due();
}

bool in_own_group() { return console.group_depth > 0 && pthread_equal(console.group_owner, pthread_self()); }
bool in_others_group() { return console.group_depth > 0 && !in_own_group(); }

void flush_unless_others_group() {
  if (!in_others_group()) flush_now();
}

namespace {

// ---------------------------------------------------------------- groups and threads

// Another thread's group never waits for this one's writes, nor they for
// it (a thread inside printf holds stdout's lock, which the group's thread
// may want): they go around it. This thread's output goes out at once,
// from its own cursor, and nothing of what the group gathered; the group
// goes on after it from where its thread left the cursor.
Cursor step_around_group() {
  Output& s = console.output;
  out_step_out_of_group(s);
  Cursor group_cursor = out_cursor(s);
  out_put_cursor(s, console.outside);
  return group_cursor;
}

void step_back_into_group(const Cursor& group_cursor) {
  Output& s = console.output;
  flush_now();
  console.outside = out_cursor(s);
  out_put_cursor(s, group_cursor);
  out_step_back_into_group(s);
}

// An operation that writes or moves: the console's lock, the operation's
// start, and another thread's group gone around.
struct Turn {
  ConsoleLock lock;
  std::optional<Cursor> group_cursor;  // where another thread's group was gone around
  explicit Turn(bool streams_noticed = false) {
    ++console.turns;
    begin_operation(streams_noticed);
    if (!console.redrawing) ++console.operations;
    if (console.turns == 1 && in_others_group()) {
      group_cursor = step_around_group();
    }
  }
  ~Turn() {
    if (group_cursor) step_back_into_group(*group_cursor);
    --console.turns;
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
};

// A thread that opens a group, or goes on with its own after a key, waits
// while another thread's group is open and its thread not waiting for a
// key.
void wait_for_others_group() {
  while (in_others_group()) wait_for_group_change();
}

void take_group(int depth) {
  Output& s = console.output;
  console.group_depth = depth;
  console.group_owner = pthread_self();
  console.outside = out_cursor(s);
  out_begin_group(s, console.sink);
}

// The group ends: what it gathered goes out, and the cursor and colours
// in force are where its thread left them.
void give_up_group() {
  out_end_group(console.output, console.sink);
  console.group_depth = 0;
  group_changed();
}

std::uint8_t low_byte(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

// A key awaited inside the thread's own group: the group ends for the
// while, so that the other threads' output shows at once, and goes on
// after the key where its thread left the cursor, unless nobody else
// wrote meanwhile (the program's redraw after a resize may have moved it).
GroupLent::GroupLent() {
  if (!in_own_group()) return;
  depth = console.group_depth;
  cursor = out_cursor(console.output);
  give_up_group();
  sink_flush(console.sink);
  operations = console.operations;
}

GroupLent::~GroupLent() {
  if (depth == 0) return;
  wait_for_others_group();
  bool others_wrote = console.operations != operations;
  take_group(depth);
  if (others_wrote) out_put_cursor(console.output, cursor);
}

// ---------------------------------------------------------------- operations

void TEXTCOLOR(std::uint8_t colour) noexcept {
  Turn turn;
  out_text_colour(console.output, console.sink, colour);
  send();
}

void TEXTBACKGROUND(std::uint8_t colour) noexcept {
  Turn turn;
  out_background(console.output, console.sink, colour);
  send();
}

void CLRSCR() noexcept {
  Turn turn;
  out_clear_screen(console.output, console.sink);
  send();
}

void CLREOL() noexcept {
  Turn turn;
  need_position();
  out_clear_to_eol(console.output, console.sink);
  send();
}

void GOTOXY(std::uint8_t column, std::uint8_t row) noexcept {
  Turn turn;
  out_goto(console.output, console.sink, column, row);
  send();
}

std::uint8_t WHEREX() noexcept {
  Turn turn;
  need_position();
  return low_byte(console.output.screen.x);
}

std::uint8_t WHEREY() noexcept {
  Turn turn;
  need_position();
  return low_byte(console.output.screen.y);
}

// The end of the input ends the program, unless it asked for control
// back; STOP_WAITING gives TOUCHE_FIN too, and WOKEN() says so.
std::uint8_t READKEY() noexcept {
  ConsoleLock lock;
  begin_operation();
  flush_unless_others_group();
  end_as_by_default_if_due();
  int code = wait_for_key(-1, true);
  pid_t self = gettid();
  if (code == wait_stopped) console.woken_reader = self;
  else if (console.woken_reader == self) console.woken_reader = 0;
  if (code == wait_input_ended) input_has_ended();
  return code < 0 ? TOUCHE_FIN : static_cast<std::uint8_t>(code);
}

namespace {

// Every text comes here, from std::cout, stdio and routed standard error
// too: the one place that waits for the start position when it is not
// known yet.
void write_in_turn(std::string_view text) {
  if (!text.empty() && !console.output.screen.position_known) need_position();
  out_text(console.output, console.sink, text);
  send();
}

}  // namespace

void WRITE(std::string_view text) noexcept {
  Turn turn;
  write_in_turn(text);
}

void write_streams_noticed(std::string_view text) {
  Turn turn(true);
  write_in_turn(text);
}

void WRITE_CHAR(char c) noexcept { WRITE(std::string_view(&c, 1)); }

void WRITE_NUMBER(std::int32_t number) noexcept {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, number);
  WRITE(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void WRITELN() noexcept {
  Turn turn;
  need_position();
  out_line_end(console.output, console.sink);
  send();
}

std::uint8_t SCREENWIDTH() noexcept {
  ConsoleLock lock;
  begin_operation();
  return low_byte(console.output.screen.width);
}

std::uint8_t SCREENHEIGHT() noexcept {
  ConsoleLock lock;
  begin_operation();
  return low_byte(console.output.screen.height);
}

unsigned long SCROLLED() noexcept {
  ConsoleLock lock;
  begin_operation();
  return console.output.screen.scrolled;
}

RESIZE_HANDLER ON_RESIZE(RESIZE_REDRAW redraw, void* context) noexcept {
  ConsoleLock lock;
  RESIZE_HANDLER replaced{console.on_resize, console.on_resize_context};
  console.on_resize = redraw;
  console.on_resize_context = context;
  return replaced;
}

void BEGIN_GROUP() noexcept {
  ConsoleLock lock;
  begin_operation();
  if (in_own_group()) {
    ++console.group_depth;
    return;
  }
  wait_for_others_group();
  take_group(1);
}

// Another thread's END_GROUP ends nothing of this one's group.
void END_GROUP() noexcept {
  ConsoleLock lock;
  ensure_attached();
  if (!in_own_group()) {
    if (console.group_depth == 0) send();
    return;
  }
  if (--console.group_depth == 0) give_up_group();
  send();
}

void RETURN_ON_END(bool hand_back) noexcept {
  ConsoleLock lock;
  console.return_on_end = hand_back;
}

bool INPUT_ENDED() noexcept {
  ConsoleLock lock;
  return console.input_ended;
}

int OUTPUT_ERROR() noexcept {
  ConsoleLock lock;
  return console.output_error;
}

// New descriptors, a new start: neither has ended yet.
void ATTACH(int input_fd, int output_fd) noexcept {
  ConsoleLock lock;
  ensure_attached();
  detach();
  attach(input_fd, output_fd);
  console.input_ended = false;
  console.output_error = 0;
  console.output_gone = false;
}

void DETACH() noexcept {
  ConsoleLock lock;
  ensure_attached();
  detach();
}

}  // namespace quinvel::crt
