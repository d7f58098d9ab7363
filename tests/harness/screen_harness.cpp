#include "screen_harness.hpp"

#include <vterm.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace screentest {

namespace {

using Clock = std::chrono::steady_clock;

// While the child has not been reaped, polls wake at least this often so
// that its exit is noticed.
constexpr int kReapSliceMs = 10;
// After the child is reaped, how long its last output may take to arrive
// when something else still holds the slave open.
constexpr int kDrainQuietMs = 200;
// Caps the whole drain, because each arrival of output restarts the quiet period and a surviving
// background process could keep writing.
constexpr int kDrainLimitMs = 2000;
// How long a write to the master may stay blocked before type() gives up.
constexpr int kWriteLimitMs = 10000;
// How long start() waits for the child to reach exec.
constexpr int kExecLimitMs = 10000;

// Never negative, since poll takes a negative timeout as "wait for ever"; the upper cap keeps the
// value within int.
int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000000));
}

Clock::time_point after_ms(int ms) { return Clock::now() + std::chrono::milliseconds(std::max(ms, 0)); }

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Keeps the harness's own pty descriptors out of executed programs. Copies made by dup2 do not
// inherit the flag, so the child's standard streams survive exec.
void set_cloexec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The mode is spelled out in full instead of copied from the terminal running the tests, so each
// session starts from the same settings. IUTF8 lets the kernel's line editing erase a whole
// multibyte character at once.
termios cooked_mode(bool utf8) {
  termios t{};
  t.c_iflag = ICRNL | IXON | (utf8 ? IUTF8 : 0);
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ISIG | IEXTEN;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1c;
  t.c_cc[VERASE] = 0x7f;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VTIME] = 0;
  t.c_cc[VMIN] = 1;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1a;
  t.c_cc[VEOL] = 0;
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VDISCARD] = 0x0f;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  t.c_cc[VEOL2] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

// Searches before the fork, because execve does not look at PATH and building strings is not
// allowed in the forked child. With PATH "/a::/b" and name "x" it tries /a/x, ./x and /b/x.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t pos = 0;
  // The <= gives a trailing colon its empty last entry: for "/bin:" pos reaches 5, the size, and
  // the current directory is tried.
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return name;  // exec fails with ENOENT and start() reports it
}

// An entry without '=' is returned whole, because substr accepts npos as the length.
std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The caller's own LINES and COLUMNS are dropped so that they cannot contradict the size of the
// pty; opts.env may still set them on purpose.
std::vector<std::string> child_environment(const Options& opts) {
  std::vector<std::string> extra{"TERM=xterm-256color"};
  extra.insert(extra.end(), opts.env.begin(), opts.env.end());
  std::vector<std::string> dropped{"TERM", "LINES", "COLUMNS"};
  for (const auto& e : extra) dropped.push_back(env_name(e));
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    if (std::find(dropped.begin(), dropped.end(), env_name(entry)) == dropped.end()) env.push_back(entry);
  }
  for (const auto& e : extra) {
    std::string name = env_name(e);
    // A later entry replaces an earlier one of the same name. With "TERM=vt100" in opts.env, the
    // default TERM is added first, then erased here, and only vt100 remains.
    std::erase_if(env, [&](const std::string& old) { return env_name(old) == name; });
    env.push_back(e);
  }
  return env;
}

// Runs in the forked child: only async-signal-safe calls.
[[noreturn]] void exec_child(int slave, int master, int err_pipe, const char* prog, char* const* argv,
                             char* const* envp) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Ignored signals stay ignored across exec, so without this the program would inherit whatever
  // the test runner ignores.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  // The blocked set also survives exec and has to be emptied separately.
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  close(master);
  int err = 0;
  // setsid comes first because only a session leader can take a controlling terminal. It also
  // makes the child's pid its process group id, which ~Session uses to kill the whole group.
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) {
    err = errno;
  } else if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) {
    err = errno;
  } else {
    if (slave > 2) close(slave);
    execve(prog, argv, envp);
    err = errno;
  }
  // Reached only when setup or exec failed. start() tells failure from success by whether a full
  // int arrives before the pipe closes.
  ssize_t ignored = write(err_pipe, &err, sizeof err);
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  _exit(127);
}

// Gives 0 both for an empty cell and for the right half of a wide character, so a caller that must
// tell them apart has to look at chars[0] itself, as row_bytes does. Combining characters after
// the first code point are left out.
char32_t shown_char(const VTermScreenCell& c) {
  uint32_t ch = c.chars[0];
  if (ch == 0xFFFFFFFFu) return 0;  // right half of a double-width character
  return static_cast<char32_t>(ch);
}

// Returns -1 for the default colour, the palette index for an indexed one and -2 for a direct RGB
// colour. The default is tested first because libvterm flags it independently of how the colour is
// stored.
int colour_index(const VTermColor& c, bool is_fg) {
  if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// ANSI palette index 0..7 -> text-mode colour number.
constexpr int kAnsiToText[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

struct Session::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  bool utf8 = false;
  bool answer_cursor_query = true;
  int answer_delay_ms = 0;
  int answer_split = 0;
  int answer_split_gap_ms = 0;
  bool resize_clears = false;
  bool soft_hyphen_no_width = false;
  bool del_takes_a_column = false;
  bool held_c2 = false;  // a UTF-8 0xC2 at the end of a read, which may begin U+00AD
  // A terminal without bce: what the child sends is cut into sequences,
  // and those that erase or scroll go to libvterm in its default
  // background, the current one put back after them.
  bool erase_in_default_background = false;
  enum class Seq { ground, escape, csi, text_string, string_escape } seq = Seq::ground;
  std::string sequence;          // the escape sequence being read
  std::string plain;             // bytes that erase nothing, not yet given to libvterm
  bool glyph_at_last_column = false;  // the last glyph went into the last column
  bool cursor_visible = true;
  bool reaped = false;
  bool output_closed = false;
  // The raw status from waitpid, meaningful only once reaped is true.
  int status = 0;
  termios initial{};
  termios last_mode{};
  std::string raw;
  std::string to_child;  // bytes waiting to be written to the master
  struct Deferred {
    Clock::time_point due;
    std::string bytes;
  };
  std::vector<Deferred> deferred;  // answers of a slow terminal, in order

  // vterm_free also releases the screen and state obtained from vt, so they are not freed
  // separately. The child is not dealt with here; ~Session reaps it before this runs.
  ~Impl() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    if (vt) vterm_free(vt);
  }

  // libvterm calls this from inside vterm_input_write, so it only queues; pump_once does the
  // writing later. With a delay of 50, a split of 2 and a gap of 20, a 6-byte reply becomes 2
  // bytes due after 50 ms and 4 bytes due after 70 ms.
  static void on_vterm_output(const char* s, size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (!self->answer_cursor_query) return;
    if (self->answer_delay_ms == 0 && self->answer_split == 0) {
      self->to_child.append(s, len);
      return;
    }
    auto due = after_ms(self->answer_delay_ms);
    // A split at least as long as the reply leaves the reply whole, and no second piece is queued.
    std::size_t first = self->answer_split > 0 ? std::min<std::size_t>(len, self->answer_split) : len;
    self->deferred.push_back({due, std::string(s, first)});
    if (first < len)
      self->deferred.push_back({due + std::chrono::milliseconds(self->answer_split_gap_ms),
                                std::string(s + first, len - first)});
  }

  static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Impl*>(user)->cursor_visible = value->boolean != 0;
    return 1;
  }

  // The deferred answers whose time has come join what goes to the child.
  void release_due_answers() {
    auto now = Clock::now();
    // Stops at the first answer not yet due, so a later answer never overtakes an earlier one even
    // when its own time has come.
    while (!deferred.empty() && deferred.front().due <= now) {
      to_child += deferred.front().bytes;
      deferred.erase(deferred.begin());
    }
  }

  // The child's UTF-8 without its soft hyphens (C2 AD), even when a read
  // ends between the two bytes.
  std::string without_soft_hyphens(const char* data, std::size_t len) {
    std::string out;
    // A C2 held back by the previous call goes in front, so a pair cut as "C2" then "AD" is seen
    // whole. Matching bytes is enough, because C2 is only ever a lead byte in UTF-8.
    if (held_c2) out.push_back('\xc2');
    held_c2 = false;
    out.append(data, len);
    std::string kept;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Leaving the loop here also keeps the out[i + 1] below within the string.
      if (out[i] == '\xc2' && i + 1 == out.size()) {
        held_c2 = true;
        break;
      }
      if (out[i] == '\xc2' && out[i + 1] == '\xad') {
        ++i;
        continue;
      }
      kept.push_back(out[i]);
    }
    return kept;
  }

  // raw is filled before any substitution, so raw_output shows exactly what the child wrote.
  // Replacing 0x7F byte by byte is sound in UTF-8 because it never occurs inside a multibyte
  // sequence; the 8-bit case is handled in feed_as_given.
  void feed(const char* data, std::size_t len) {
    raw.append(data, len);
    if (utf8 && del_takes_a_column && std::memchr(data, 0x7f, len) != nullptr) {
      std::string shown;
      for (std::size_t i = 0; i < len; ++i) {
        if (data[i] == '\x7f') shown += "\xe2\x90\xa1";  // U+2421
        else shown += data[i];
      }
      feed_as_given(shown.data(), shown.size());
      return;
    }
    feed_as_given(data, len);
  }

  void flush_plain() {
    if (!plain.empty()) vterm_input_write(vt, plain.data(), plain.size());
    plain.clear();
  }

  // The current background as an SGR, "" for the default.
  std::string background_sgr() const {
    VTermValue v{};
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
    const VTermColor& c = v.color;
    if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return "";
    if (VTERM_COLOR_IS_INDEXED(&c)) return "\x1b[48;5;" + std::to_string(c.indexed.idx) + "m";
    return "\x1b[48;2;" + std::to_string(c.rgb.red) + ";" + std::to_string(c.rgb.green) + ";" +
           std::to_string(c.rgb.blue) + "m";
  }

  void write_in_default_background(std::string_view bytes) {
    flush_plain();
    std::string back = background_sgr();
    std::string out = "\x1b[49m";
    out.append(bytes);
    out += back;
    vterm_input_write(vt, out.data(), out.size());
  }

  // A glyph about to be written: after one in the last column of the
  // bottom row, it scrolls the screen first.
  void before_glyph() {
    flush_plain();
    VTermPos p{};
    vterm_state_get_cursorpos(state, &p);
    int rows = 0, cols = 0;
    vterm_get_size(vt, &rows, &cols);
    if (glyph_at_last_column && p.row == rows - 1 && p.col == cols - 1) {
      write_in_default_background("\r\n");
      p.col = 0;
    }
    glyph_at_last_column = p.col == cols - 1;
  }

  void end_sequence(char final_byte) {
    bool csi = sequence.size() > 1 && sequence[1] == '[';
    bool erases = csi ? std::string_view("JKXLMST@P").find(final_byte) != std::string_view::npos
                      : sequence.size() == 2 && std::string_view("DEM").find(final_byte) != std::string_view::npos;
    if (!(csi && final_byte == 'm')) glyph_at_last_column = false;
    if (erases) write_in_default_background(sequence);
    else plain += sequence;
    sequence.clear();
    seq = Seq::ground;
  }

  void filter_byte(char c) {
    auto b = static_cast<unsigned char>(c);
    switch (seq) {
      case Seq::ground:
        if (b == 0x1b) {
          sequence = "\x1b";
          seq = Seq::escape;
        } else if (b == '\n' || b == 0x0b || b == 0x0c) {
          glyph_at_last_column = false;
          write_in_default_background(std::string_view(&c, 1));
        } else if (b >= 0x20 && b != 0x7f && (b & 0xC0) != 0x80) {
          before_glyph();
          plain.push_back(c);
        } else {
          if (b < 0x20 || b == 0x7f) glyph_at_last_column = false;
          plain.push_back(c);
        }
        return;
      case Seq::escape:
        sequence.push_back(c);
        if (c == '[') seq = Seq::csi;
        else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') seq = Seq::text_string;
        else if (b >= 0x30) end_sequence(c);
        return;
      case Seq::csi:
        sequence.push_back(c);
        if (b >= 0x40 && b <= 0x7e) end_sequence(c);
        return;
      case Seq::text_string:
        sequence.push_back(c);
        if (b == 0x07) end_sequence(c);
        else if (b == 0x1b) seq = Seq::string_escape;
        return;
      case Seq::string_escape:
        sequence.push_back(c);
        end_sequence(c);
        return;
    }
  }

  void write_screen(const char* data, std::size_t len) {
    if (!erase_in_default_background) {
      vterm_input_write(vt, data, len);
      return;
    }
    for (std::size_t i = 0; i < len; ++i) filter_byte(data[i]);
    flush_plain();
  }

  void feed_as_given(const char* data, std::size_t len) {
    if (utf8) {
      if (soft_hyphen_no_width) {
        std::string kept = without_soft_hyphens(data, len);
        write_screen(kept.data(), kept.size());
        return;
      }
      write_screen(data, len);
      return;
    }
    // libvterm shows bytes 0xA0-0xFF without their high bit in its 8-bit
    // mode, so it always runs in UTF-8 mode and bytes are recoded here:
    // 0xA0-0xFF become U+00A0-U+00FF, C1 bytes 0x80-0x9F become their
    // 7-bit equivalents ESC 0x40-0x5F.
    std::string recoded;
    recoded.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i) {
      auto b = static_cast<unsigned char>(data[i]);
      if (b == 0xAD && soft_hyphen_no_width) {
        continue;
      } else if (b == 0x7F && del_takes_a_column) {
        recoded += "\xe2\x90\xa1";  // U+2421
      } else if (b < 0x80) {
        recoded.push_back(static_cast<char>(b));
      } else if (b < 0xA0) {
        recoded.push_back('\x1b');
        recoded.push_back(static_cast<char>(b - 0x40));
      } else {
        recoded.push_back(static_cast<char>(0xC0 | (b >> 6)));
        recoded.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
    write_screen(recoded.data(), recoded.size());
  }

  // Never blocks, and may be called again after success: the flag prevents a second waitpid on a
  // pid that the system may have given to another process.
  bool try_reap() {
    if (reaped) return true;
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      reaped = true;
      status = st;
      // Keep the mode the child left, then let the output end with EIO once
      // every byte it wrote has been read.
      close_slave();
    }
    return reaped;
  }

  // The mode has to be read before the close, since slave_mode answers from last_mode afterwards.
  // Repeated calls do nothing.
  void close_slave() {
    if (slave < 0) return;
    termios t{};
    if (tcgetattr(slave, &t) == 0) last_mode = t;
    close(slave);
    slave = -1;
  }

  // Reads what is available, up to a bound: a child that writes faster
  // than the emulator takes it in would otherwise keep this loop going for
  // ever, and no wait would look at the screen again. Returns true if any
  // byte was read.
  bool read_available() {
    constexpr int kMostReads = 16;
    bool any = false;
    char buf[4096];
    for (int reads = 0; reads < kMostReads;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        feed(buf, static_cast<std::size_t>(n));
        any = true;
        ++reads;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return any;
      output_closed = true;  // EOF or EIO: the slave side is gone
      return any;
    }
    return any;
  }

  void write_available() {
    while (!to_child.empty() && master >= 0) {
      // A write may take only part of the bytes; the rest stays at the front of to_child. When the
      // terminal's input buffer is full, EAGAIN leaves it for the next pump.
      ssize_t n = write(master, to_child.data(), to_child.size());
      if (n > 0) {
        to_child.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      to_child.clear();  // nobody left to read it
      return;
    }
  }

  // One bounded wait for activity. Returns true if output was read.
  bool pump_once(int timeout_ms) {
    // Due answers and pending input go out before waiting, and again at the end, because the
    // output read in between may have made libvterm queue new replies.
    release_due_answers();
    write_available();
    if (!reaped) timeout_ms = std::min(timeout_ms, kReapSliceMs);
    // With a timeout of 500 and a child still running, the wait is 10 ms; an answer due in 4 ms
    // shortens it to 4.
    if (!deferred.empty()) timeout_ms = std::min(timeout_ms, ms_until(deferred.front().due));
    bool got = false;
    if (master >= 0 && !output_closed) {
      pollfd p{master, POLLIN, 0};
      // POLLOUT is asked for only when bytes are waiting; a terminal is nearly always writable, so
      // poll would otherwise return at once each time.
      if (!to_child.empty()) p.events |= POLLOUT;
      int r = poll(&p, 1, timeout_ms);
      if (r > 0) {
        if (p.revents & POLLOUT) write_available();
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
          got = read_available();
          // A hangup with nothing to read also ends the output, or each later poll would return
          // immediately.
          if (!got && (p.revents & (POLLHUP | POLLERR))) output_closed = true;
        }
      }
    } else if (timeout_ms > 0) {
      // With no output left to watch, this is a plain sleep, which keeps callers waiting for the
      // exit from spinning.
      poll(nullptr, 0, timeout_ms);
    }
    try_reap();
    release_due_answers();
    write_available();
    return got;
  }

  bool finished() const { return reaped && (output_closed || master < 0); }

  // A background process that outlives the child can hold the slave open, so EIO may not come.
  // Output every 150 ms keeps renewing the 200 ms quiet period, and the 2000 ms limit then ends
  // the loop.
  void drain_after_exit() {
    auto limit = after_ms(kDrainLimitMs);
    auto quiet_until = after_ms(kDrainQuietMs);
    while (!output_closed && master >= 0 && Clock::now() < quiet_until && Clock::now() < limit) {
      if (pump_once(std::min(ms_until(quiet_until), ms_until(limit)))) quiet_until = after_ms(kDrainQuietMs);
    }
  }

  // Callers' (1,1) is libvterm's row 0, column 0. The bounds come from libvterm itself, so they
  // follow a resize.
  VTermScreenCell raw_cell(int col, int row) const {
    int rows = 0, cols = 0;
    vterm_get_size(vt, &rows, &cols);
    if (col < 1 || col > cols || row < 1 || row > rows) {
      throw std::out_of_range("cell (" + std::to_string(col) + "," + std::to_string(row) +
                              ") is outside the " + std::to_string(cols) + "x" + std::to_string(rows) +
                              " screen");
    }
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    return c;
  }

  // Yields one Latin-1 byte per character: empty cells become spaces and characters above U+00FF
  // become '?'. The right half of a wide character adds nothing, so after one a string offset no
  // longer equals the column. Trimming also removes spaces the child really wrote.
  std::string row_bytes(int row, bool trim) const {
    int rows = 0, cols = 0;
    vterm_get_size(vt, &rows, &cols);
    std::string out;
    for (int col = 1; col <= cols; ++col) {
      VTermScreenCell c = raw_cell(col, row);
      if (c.chars[0] == 0xFFFFFFFFu) continue;
      char32_t ch = shown_char(c);
      if (ch == 0)
        out.push_back(' ');
      else if (ch > 0xFF)
        out.push_back('?');
      else
        out.push_back(static_cast<char>(ch));
    }
    if (trim) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
  }
};

std::unique_ptr<Session> Session::start(const std::vector<std::string>& argv, const Options& opts) {
  if (argv.empty() || argv[0].empty()) throw std::invalid_argument("Session::start needs a program");
  if (opts.cols < 1 || opts.rows < 1 || opts.cols > 1000 || opts.rows > 1000)
    throw std::invalid_argument("Session::start: bad screen size");

  std::unique_ptr<Session> s(new Session());
  s->impl_ = std::make_unique<Impl>();
  Impl& im = *s->impl_;
  s->cols_ = opts.cols;
  s->rows_ = opts.rows;
  im.utf8 = opts.utf8;
  im.soft_hyphen_no_width = opts.soft_hyphen_no_width;
  im.del_takes_a_column = opts.del_takes_a_column;
  im.answer_cursor_query = opts.answer_cursor_query;
  im.answer_delay_ms = std::max(opts.answer_delay_ms, 0);
  im.answer_split = std::max(opts.answer_split, 0);
  im.answer_split_gap_ms = std::max(opts.answer_split_gap_ms, 0);
  im.resize_clears = opts.resize_clears;

  im.vt = vterm_new(opts.rows, opts.cols);
  if (!im.vt) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(im.vt, 1);  // see Impl::feed for the ISO-8859-1 case
  vterm_output_set_callback(im.vt, &Impl::on_vterm_output, &im);
  im.screen = vterm_obtain_screen(im.vt);
  im.state = vterm_obtain_state(im.vt);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &Impl::on_termprop;
    return c;
  }();
  vterm_screen_set_callbacks(im.screen, &callbacks, &im);
  vterm_screen_enable_altscreen(im.screen, opts.alternate_screen ? 1 : 0);
  vterm_screen_reset(im.screen, 1);
  vterm_state_set_bold_highbright(im.state, 0);
  if (opts.light_theme) {
    VTermColor black{};
    VTermColor white{};
    vterm_color_rgb(&black, 0, 0, 0);
    vterm_color_rgb(&white, 255, 255, 255);
    vterm_state_set_default_colors(im.state, &black, &white);
  }
  im.erase_in_default_background = opts.erase_in_default_background;

  termios mode = cooked_mode(opts.utf8);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(opts.rows);
  ws.ws_col = static_cast<unsigned short>(opts.cols);
  if (openpty(&im.master, &im.slave, nullptr, &mode, &ws) < 0) throw_errno("openpty");
  set_cloexec(im.master);
  set_cloexec(im.slave);
  fcntl(im.master, F_SETFL, fcntl(im.master, F_GETFL) | O_NONBLOCK);
  if (tcgetattr(im.slave, &im.initial) < 0) throw_errno("tcgetattr");
  im.last_mode = im.initial;

  std::string prog = find_program(argv[0]);
  std::vector<std::string> env = child_environment(opts);
  std::vector<char*> argp, envp;
  for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
  argp.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) < 0) throw_errno("pipe2");
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(err_pipe[0]);
    close(err_pipe[1]);
    errno = e;
    throw_errno("fork");
  }
  if (pid == 0) exec_child(im.slave, im.master, err_pipe[1], prog.c_str(), argp.data(), envp.data());

  im.pid = pid;
  s->pid_ = pid;
  close(err_pipe[1]);
  // The pipe closes on exec (nothing read) or carries errno from the child.
  int child_errno = 0;
  std::size_t got = 0;
  auto deadline = after_ms(kExecLimitMs);
  while (got < sizeof child_errno) {
    pollfd p{err_pipe[0], POLLIN, 0};
    int r = poll(&p, 1, ms_until(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(err_pipe[0], reinterpret_cast<char*>(&child_errno) + got, sizeof child_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(err_pipe[0]);
  if (got == sizeof child_errno) {
    int st = 0;
    waitpid(pid, &st, 0);
    im.reaped = true;
    throw std::system_error(child_errno, std::generic_category(), "cannot run " + argv[0]);
  }
  return s;
}

// The first kill reaches the child's whole process group; the second covers a child that has not
// yet called setsid. SIGKILL cannot be caught, so the blocking wait ends. A child already reaped
// is left alone because its pid may have been reused.
Session::~Session() {
  if (!impl_) return;
  if (!impl_->reaped && impl_->pid > 0) {
    kill(-impl_->pid, SIGKILL);
    kill(impl_->pid, SIGKILL);
    int st = 0;
    while (waitpid(impl_->pid, &st, 0) < 0 && errno == EINTR) {
    }
    impl_->reaped = true;
  }
}

// Returns once the terminal has accepted the bytes, not once the child has read them;
// wait_input_taken waits for that. Pumping also reads output, so a child stuck writing to a full
// terminal can go on to read its input. After hangup the call does nothing.
void Session::type(std::string_view bytes) {
  Impl& im = *impl_;
  if (im.master < 0) return;
  im.to_child.append(bytes.data(), bytes.size());
  auto deadline = after_ms(kWriteLimitMs);
  im.write_available();
  while (!im.to_child.empty() && im.master >= 0) {
    if (Clock::now() >= deadline)
      throw std::runtime_error("type(): the child has not read its input for " +
                               std::to_string(kWriteLimitMs) + " ms");
    im.pump_once(ms_until(deadline));
  }
}

void Session::resize(int cols, int rows) {
  if (cols < 1 || rows < 1 || cols > 1000 || rows > 1000)
    throw std::invalid_argument("Session::resize: bad screen size");
  Impl& im = *impl_;
  // The screen read back changes first, so that whatever the child draws
  // for the new size lands on a screen of that size.
  vterm_set_size(im.vt, rows, cols);
  if (im.resize_clears) {
    // Cursor and colours saved, every cell cleared in the default colours,
    // then both restored; not part of what the child wrote.
    static constexpr char clear[] = "\x1b" "7\x1b[m\x1b[2J\x1b" "8";
    // The size leaves out the terminating NUL. The literal is cut before 7 and 8 because a hex
    // escape swallows the hex digits that follow it.
    vterm_input_write(im.vt, clear, sizeof clear - 1);
  }
  cols_ = cols;
  rows_ = rows;
  int fd = im.master >= 0 ? im.master : im.slave;
  // After hangup only the screen in memory changes size. Otherwise the kernel sends SIGWINCH to
  // the foreground process group when the size differs.
  if (fd < 0) return;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(fd, TIOCSWINSZ, &ws) < 0) throw_errno("TIOCSWINSZ");
}

// The gaps are spent pumping, so output and replies keep flowing between keys. Three bytes with a
// gap of 20 take at least 40 ms, as no gap precedes the first.
void Session::type_slowly(std::string_view bytes, int gap_ms) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      auto until = after_ms(gap_ms);
      while (Clock::now() < until) impl_->pump_once(ms_until(until));
    }
    type(bytes.substr(i, 1));
  }
}

// The predicate is tried before the deadline, so a timeout of 0 still checks once and output read
// by the last pump counts. Once the child is reaped and its output has ended, it returns false
// without using up the timeout.
bool Session::wait_until(const std::function<bool(const Session&)>& pred, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  for (;;) {
    if (pred(*this)) return true;
    if (impl_->finished() || Clock::now() >= deadline) return false;
    impl_->pump_once(ms_until(deadline));
  }
}

// A match must lie within one row. Rows are not trimmed, so the text may end in spaces that are
// merely empty cells.
bool Session::wait_for_text(std::string_view latin1_text, int timeout_ms) {
  return wait_until(
      [&](const Session&) {
        for (int row = 1; row <= rows_; ++row) {
          if (impl_->row_bytes(row, false).find(latin1_text) != std::string::npos) return true;
        }
        return false;
      },
      timeout_ms);
}

// Each read restarts the quiet period. Reaching the deadline returns just like reaching quiet, so
// the caller cannot tell which happened.
void Session::settle(int quiet_ms, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  auto quiet_until = after_ms(quiet_ms);
  while (!impl_->finished()) {
    auto now = Clock::now();
    if (now >= quiet_until || now >= deadline) return;
    if (impl_->pump_once(std::min(ms_until(quiet_until), ms_until(deadline)))) quiet_until = after_ms(quiet_ms);
  }
}

Cell Session::cell(int col, int row) const {
  VTermScreenCell c = impl_->raw_cell(col, row);
  Cell out;
  out.ch = shown_char(c);
  out.fg = colour_index(c.fg, true);
  out.bg = colour_index(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  return out;
}

std::string Session::row_text(int row) const { return impl_->row_bytes(row, true); }

std::string Session::screen_text() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) out.push_back('\n');
    out += row_text(row);
  }
  return out;
}

bool Session::cursor_visible() const { return impl_->cursor_visible; }

// Swaps to column first and counts from 1: libvterm's row 0, column 4 becomes {5, 1}.
std::pair<int, int> Session::cursor() const {
  VTermPos p{};
  vterm_state_get_cursorpos(impl_->state, &p);
  return {p.col + 1, p.row + 1};
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its relatives: exit code 3
// arrives as 768. Returns -1 if the child is still running at the deadline. The drain completes
// the screen before the caller looks at it.
int Session::wait_exit(int timeout_ms) {
  Impl& im = *impl_;
  auto deadline = after_ms(timeout_ms);
  while (!im.try_reap()) {
    if (Clock::now() >= deadline) return -1;
    im.pump_once(ms_until(deadline));
  }
  im.drain_after_exit();
  return im.status;
}

// Although const, this may reap the child, which saves its terminal mode and closes the slave.
bool Session::exited() const { return impl_->try_reap(); }

termios Session::slave_mode() const {
  termios t{};
  if (impl_->slave >= 0 && tcgetattr(impl_->slave, &t) == 0) return t;
  return impl_->last_mode;
}

termios Session::initial_mode() const { return impl_->initial; }

bool Session::wait_input_taken(int timeout_ms) {
  return wait_until(
      [this](const Session&) {
        int unread = 0;
        // A closed slave counts as taken, since there is no input queue left to ask about.
        return impl_->slave < 0 || (ioctl(impl_->slave, FIONREAD, &unread) == 0 && unread == 0);
      },
      timeout_ms);
}

const std::string& Session::raw_output() const { return impl_->raw; }

// The slave goes first so that its mode is saved, then closing the master makes the kernel hang up
// the terminal. The child is not reaped here; wait_exit can still collect its status.
void Session::hangup() {
  Impl& im = *impl_;
  im.close_slave();
  if (im.master >= 0) {
    close(im.master);
    im.master = -1;
  }
  im.output_closed = true;
  im.to_child.clear();
}

std::ostream& operator<<(std::ostream& os, const Cell& c) {
  os << "{U+";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c.ch));
  os << hex;
  // Only printable ASCII is shown as a character, so control codes cannot disturb the test log.
  if (c.ch >= 0x20 && c.ch < 0x7F) os << " '" << static_cast<char>(c.ch) << "'";
  os << " fg=" << c.fg << " bg=" << c.bg;
  if (c.bold) os << " bold";
  if (c.blink) os << " blink";
  if (c.reverse) os << " reverse";
  return os << "}";
}

// Palette index 1 gives 4, and 12 when bold; index 9 also gives 12, as bold only sets a bit that
// is already on. Colours without a text-mode number give -1.
int text_colour(const Cell& c) {
  int base;
  if (c.fg == -1)
    base = 7;
  else if (c.fg >= 0 && c.fg < 8)
    base = kAnsiToText[c.fg];
  else if (c.fg >= 8 && c.fg < 16)
    base = kAnsiToText[c.fg - 8] + 8;
  else
    return -1;
  return c.bold ? (base | 8) : base;
}

// Text-mode backgrounds stop at 7 here, so the bright indexes 8 to 15 give -1 like any other
// unmapped colour.
int background_colour(const Cell& c) {
  if (c.bg == -1) return 0;
  if (c.bg >= 0 && c.bg < 8) return kAnsiToText[c.bg];
  return -1;
}

namespace {

struct CcName {
  int index;
  const char* name;
};
// The same slots that cooked_mode fills; a difference in any other c_cc slot goes unreported.
constexpr CcName kControlChars[] = {
    {VINTR, "VINTR"},   {VQUIT, "VQUIT"},       {VERASE, "VERASE"},     {VKILL, "VKILL"},
    {VEOF, "VEOF"},     {VTIME, "VTIME"},       {VMIN, "VMIN"},         {VSTART, "VSTART"},
    {VSTOP, "VSTOP"},   {VSUSP, "VSUSP"},       {VEOL, "VEOL"},         {VREPRINT, "VREPRINT"},
    {VDISCARD, "VDISCARD"}, {VWERASE, "VWERASE"}, {VLNEXT, "VLNEXT"},   {VEOL2, "VEOL2"},
};

// For 5 and 6 it prints "05 vs 06 (only first: 01, only second: 02)". The stream is set back to
// decimal because the control characters are printed next.
void flag_difference(std::ostringstream& os, const char* field, tcflag_t a, tcflag_t b) {
  if (a == b) return;
  os << field << ": " << std::oct << "0" << a << " vs 0" << b << " (only first: 0" << (a & ~b)
     << ", only second: 0" << (b & ~a) << ")" << std::dec << "\n";
}

}  // namespace

// An empty result means no difference, which same_mode relies on.
std::string mode_difference(const termios& a, const termios& b) {
  std::ostringstream os;
  flag_difference(os, "c_iflag", a.c_iflag, b.c_iflag);
  flag_difference(os, "c_oflag", a.c_oflag, b.c_oflag);
  flag_difference(os, "c_cflag", a.c_cflag, b.c_cflag);
  flag_difference(os, "c_lflag", a.c_lflag, b.c_lflag);
  for (const auto& cc : kControlChars) {
    if (a.c_cc[cc.index] != b.c_cc[cc.index])
      os << cc.name << ": " << int(a.c_cc[cc.index]) << " vs " << int(b.c_cc[cc.index]) << "\n";
  }
  return os.str();
}

bool same_mode(const termios& a, const termios& b) { return mode_difference(a, b).empty(); }

// Each branch adds one more six-bit group. U+20AC takes the three-byte form: 0xE0 | 2, 0x80 | 2
// and 0x80 | 0x2C give E2 82 AC.
std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace screentest
