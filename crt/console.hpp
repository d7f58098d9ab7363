// The console's edge, shared by its parts: the one record of what the
// console knows about its process and terminal, and what each part offers
// the others. The attach (attach.cpp) takes the terminal and gives it
// back, with its mode (mode.cpp); the signals (signals.cpp) record what
// the system did, taken into account between operations (events.cpp);
// job control (job_control.cpp) says who holds the terminal; the report
// (report.cpp) ends the program; the queries (queries.cpp) ask the
// terminal what the environment does not say; the streams (streams.cpp,
// cxx_streams.cpp) route stdio and std::cout; the lock (lock.cpp) lets
// threads take turns; the operations (operations.cpp) use them all.
#pragma once

#include <pthread.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <string_view>

#include "crt/output.hpp"
#include "crt/reader.hpp"
#include "crt/shown.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {

// Hidden, so that a plugin's own copy of the library keeps its own state.
#pragma GCC visibility push(hidden)

constexpr int answer_wait_ms = 1000;  // the longest wait for the terminal's answers

struct Console {
  Output output;  // first: its screen's small state starts the console's first page
  bool started = false;  // the first use has attached: no later one attaches again
  bool attached = false;
  bool owner = false;  // this copy of the library owns the terminal's mode
  int in_fd = 0;
  int out_fd = 1;
  bool in_tty = false;
  bool out_tty = false;
  bool utf8 = false;
  bool keyboard_only = false;  // the keyboard's terminal is not where the output goes
  bool out_pipe = false;       // the output is a pipe or a socket, whose reader may go
  pid_t attach_pid = 0;        // the process that attached: only it gives the terminal back
  bool mode_saved = false;
  bool mode_refused = false;   // raw mode was refused: the keyboard stays in line mode
  termios saved_mode{};
  termios raw_mode{};
  bool raw = false;    // raw mode is on
  bool dying = false;  // a fatal report is under way: write nothing more
  // An output group belongs to the thread that opened it: group_depth is
  // its nesting, group_owner the thread while it is above 0. The other
  // threads write around it, from their own cursor, `outside`, taken when
  // the group began; after the group the group's cursor is in force.
  int group_depth = 0;
  pthread_t group_owner{};
  Cursor outside;
  // Operations that may have moved the cursor, counted outside the
  // program's redraw: a group's thread that waited for a key tells by it
  // whether another thread wrote meanwhile.
  unsigned long operations = 0;
  int turns = 0;  // how deep the thread that holds the console's lock is in operations
  bool probing_encoding = false;  // the encoding probe's answer is awaited
  long long probe_sent_ms = 0;    // when the probe went out (reader_clock_ms())
  bool probe_start_taken = false; // the probe's first answer, the start position, is in
  int probe_row = 0;
  int probe_col = 0;
  bool probe_by_rows = false;     // the check's answer is told by rows: a window of one or two columns
  bool cursor_asked = false;      // the cursor query has gone out since attaching
  bool return_on_end = false;  // RETURN_ON_END: the end of input and a failed write hand control back
  bool input_ended = false;
  int output_error = 0;        // the errno of the write that failed
  bool output_gone = false;    // the program closed or reopened the output: nothing more goes there
  RESIZE_REDRAW on_resize = nullptr;  // ON_RESIZE
  void* on_resize_context = nullptr;
  bool redrawing = false;  // inside the program's redraw
  bool redraw_owed = false;  // the window changed size: the program's redraw is still to run
  pid_t key_waiter = 0;      // the thread waiting for a key, 0 for none
  pid_t woken_reader = 0;    // the thread whose last READKEY STOP_WAITING ended
  bool cursor_hidden = false;  // CURSOR_VISIBLE(false)
  KeyReader keys;
  Sink sink;
};

extern Console console;

// ---------------------------------------------------------------- attach.cpp

// The first use attaches, whether it comes from main() or from a global
// constructor of the program that runs before ours.
void ensure_attached();
void attach(int input_fd, int output_fd);
void detach();

// Two descriptors on one terminal.
bool same_terminal(int a, int b);

// ---------------------------------------------------------------- mode.cpp

// Raw mode, the mode in force saved the first time; false when it cannot
// be taken.
bool take_terminal_mode();
// Raw mode is wanted: the keyboard is a terminal that did not refuse it.
bool mode_wanted();
// The saved mode given back, only by the process in the foreground.
void restore_mode();
// A line feed the output gets also goes back to the line's start.
bool output_translates_line_feeds(int fd);
// For a writer the console does not see on its terminal, whose line feeds
// must go back to the line's start as they do outside raw mode.
void translate_line_feeds();

// ---------------------------------------------------------------- signals.cpp

// What the handlers record for the operations, lock-free.
extern std::atomic<bool> window_changed;
extern std::atomic<bool> continued;
extern std::atomic<int> continues;  // every continue counts
extern std::atomic<bool> forked;    // in a child forked after the attach
// A handler has given the terminal back: no thread takes it again (until
// the continue, after a stop).
extern std::atomic<bool> given_back;
// The thread (its id) that is writing on the terminal or changing its
// mode, 0 for none: a handler lets it finish first.
extern std::atomic<int> terminal_user;

// What a handler needs to give the terminal back, made ready outside it
// each time raw mode is taken.
struct Handover {
  int in_fd = 0;
  int out_fd = 1;
  bool out_tty = false;
  pid_t attach_pid = 0;
  termios saved_mode{};
};
void prepare_handover(const Handover& ready);
void cancel_handover();  // nothing to give back
// The program closed or reopened the console's output: a handler gives
// back the mode and writes nothing more there.
void handover_without_output();

// Once: the handlers for stops, continues, resizes and every signal that
// ends the program, where the program left the default.
void install_signal_handlers();

// A thread's first use of the console gives it an alternate stack of the
// console's, while there are some left, for a handler to run on when the
// thread's own stack overflows; a thread with one of its own keeps it.
void give_this_thread_a_signal_stack();

// write(), but a closed pipe (may_break: the descriptor is a pipe or a
// socket) makes it fail with EPIPE and kills nobody, SIGPIPE left as it was.
ssize_t write_keeping_pipes_quiet(int fd, const char* bytes, std::size_t len, bool may_break);

// This thread's id, asked of the system once a thread (and once again in
// a forked child, whose thread is another).
pid_t this_thread_id();
void forget_thread_id();  // in a forked child

// For the time it lives, this thread uses the terminal: a handler waits
// for it. allowed is false once the terminal has been given back.
struct TerminalUse {
  int previous;  // the same thread's use around this one
  bool allowed;
  TerminalUse();
  ~TerminalUse();
  TerminalUse(const TerminalUse&) = delete;
  TerminalUse& operator=(const TerminalUse&) = delete;
};

// ---------------------------------------------------------------- events.cpp

// Called between operations, never from a signal handler: what the system
// did to the program meanwhile (a continue, a resize) taken into account.
void take_events();
// The key reader's wait, interrupted by a signal.
void on_interrupted_wait(void*);
void read_screen_size(int fd, int& width, int& height);

// The program's redraw after a resize, when one is owed: run by the thread
// that waits for a key if there is one (the doorbell wakes it), otherwise
// by this one, and only where it holds the console's lock once, which is
// given up meanwhile, so that the program's redraw may wait for locks of
// its own (stdio's) without ever holding the console's.
void run_owed_redraw();

// ---------------------------------------------------------------- wake.cpp

// The doorbell's descriptor, -1 until it is open; and STOP_WAITING's
// request, taken by the wait it ends.
extern std::atomic<int> doorbell_fd;
extern std::atomic<bool> stop_requested;

void open_doorbell();             // once, at the first wait for keys
void watch_keyboard(int fd);      // the keyboard READKEY_FD() watches
void renew_doorbell();            // in a forked child
void ring_doorbell() noexcept;    // async-signal-safe
void empty_doorbell();
void settle_doorbell();           // after a wait for keys: rings on while something is there
int events_descriptor();

// ---------------------------------------------------------------- cursor.cpp

// CURSOR_VISIBLE(false) in force, for the handlers and the ways out.
extern std::atomic<bool> cursor_hidden;

// ---------------------------------------------------------------- job_control.cpp

// Who has the terminal right now: this process in the foreground or in the
// background, a child forked from the one that attached, or nobody (not
// attached, or another copy of the library owns it).
enum class Holder { nobody, foreground, background, child };
Holder holder();
bool terminal_is_ours();  // held in the foreground
// Started in the background, the job stops until it is in the foreground;
// false when it cannot stop.
bool wait_for_foreground();
// The key reader's hook before each wait for keys.
int before_key_wait(void*);

// ---------------------------------------------------------------- report.cpp

// A line on standard error, in French, with the error's meaning.
void report(const char* what, int error);

// The terminal given back as usable as it can be, the report, the exit.
[[noreturn]] void fail(const char* what, int error, int status);

// The same for a fault of the program that the library found, which ends
// with abort(). quinvel's checks call it (limites.cpp declares it too).
[[noreturn]] void end_at_a_fault(const char* what) noexcept;

// ---------------------------------------------------------------- owner.cpp

// True when this copy may own the terminal: the process's mark names no
// owner, or another process image than this one.
bool claim_terminal();
// The mode from before an image that exec'd this one without DETACH, in
// place of the raw mode it left: true when there was one.
bool take_inherited_mode(termios& mode);
// The process marked as this image's, with the mode to give back.
void mark_terminal(const termios* saved_mode);
void unmark_terminal();

// ---------------------------------------------------------------- queries.cpp

enum class Encoding { utf8, single_byte, unnamed };

Encoding locale_encoding();
void set_utf8(bool utf8);

// At start: the colours reset and, when the locale names no encoding,
// the encoding probe. The cursor query goes out when need_position()
// first needs it, and the answers are awaited only then.
void ask_terminal(bool probe_encoding);
void need_position();
// The encoding probe's answer, awaited no longer than a bound from when it
// went out, then the cells that waited for it drawn.
void finish_encoding_probe();
// The same, no later than until_ms (negative: the bound): false when that
// time came first, and the check goes on.
bool finish_encoding_probe_by(long long until_ms);
// When the encoding check is given up (reader_clock_ms()).
long long encoding_check_ends();

// The encoding check finished once its bound is past, without waiting:
// what waited for it is drawn at the next operation, whichever it is.
void finish_encoding_probe_if_due();

// While the encoding check is awaited, a key typed before its answer that
// needs no encoding (ASCII), as soon as it comes; false when none came
// before the answer or the check's bound.
bool key_before_encoding(std::uint8_t& code, long long until_ms = -1);

// ---------------------------------------------------------------- streams.cpp

void route_streams();
void unroute_streams();

// Called before an operation: a routed stream that the program reopened,
// or oriented to wide characters, is let go; when it still writes on the
// console's terminal, what the terminal shows is no longer trusted.
void notice_streams_left();

// A routed stream's text, written as WRITE does: the streams were looked
// at under the same lock.
void write_streams_noticed(std::string_view text);

// Text for standard output or standard error, from stdio or the C++
// streams: to the console while it takes the output, otherwise as written,
// on the stream it stands for. False when the write failed, errno set.
enum class StandardStream { output, error };
bool write_routed(StandardStream which, std::string_view text);
bool write_routed_wide(StandardStream which, std::wstring_view text);

}  // namespace quinvel::crt

// cxx_streams.cpp, present only when the link asked for it.
extern "C" void quinvel_crt_route_cxx_streams(bool error_too) __attribute__((weak));

namespace quinvel::crt {

// ---------------------------------------------------------------- operations.cpp

void drain_to_terminal(void* context, const char* bytes, std::size_t len);

// The terminal gets everything gathered, its cursor and colours brought
// along.
void flush_now();

// Each operation hands its bytes to the terminal before it returns, unless
// a group gathers them.
void send();

// Every operation begins here: the console attached, what the system did
// meanwhile taken into account (the routed streams already looked at, for
// a text they bring under the lock they looked with).
void begin_operation(bool streams_noticed = false);

// What ended or failed while control was handed back ends the program
// now, as it would have then, unless the program still asks for control.
void end_as_by_default_if_due();
// The end of the keyboard input: the program ends by default, or the
// console remembers it.
void input_has_ended();

// An output group belongs to the thread that opened it: the calling
// thread's own is open, or another thread's.
bool in_own_group();
bool in_others_group();

// Before a wait for a key: the output waiting goes out, but nothing of
// another thread's group.
void flush_unless_others_group();

// A key awaited inside the thread's own group, for the time it lives: the
// group ends for the while, so that the other threads' output shows at
// once, and goes on afterwards where its thread left the cursor.
struct GroupLent {
  int depth = 0;
  Cursor cursor;
  unsigned long operations = 0;
  GroupLent();
  ~GroupLent();
  GroupLent(const GroupLent&) = delete;
  GroupLent& operator=(const GroupLent&) = delete;
};

// ---------------------------------------------------------------- key_waits.cpp

// What wait_for_key() gives beside a key code.
inline constexpr int wait_timed_out = -1;  // AUCUNE_TOUCHE
inline constexpr int wait_stopped = -2;    // ATTENTE_INTERROMPUE
inline constexpr int wait_input_ended = -3;

// The next key code, waiting until until_ms (reader_clock_ms(), negative:
// without limit); a STOP_WAITING ends it when stoppable. Output waiting is
// the caller's to send.
int wait_for_key(long long until_ms, bool stoppable);

// ---------------------------------------------------------------- lock.cpp

// Every console operation, and the streams routed to it, hold the
// console's lock, so that threads take turns; the signal handlers do not
// take it. It is recursive, so an operation may use another.
struct ConsoleLock {
  ConsoleLock();
  ~ConsoleLock();
  ConsoleLock(const ConsoleLock&) = delete;
  ConsoleLock& operator=(const ConsoleLock&) = delete;
};

// READKEY lets the other threads in while it waits for a key.
void release_while_waiting(void*, bool waiting);

// The group's state changed (ended, or lent while its thread waits for a
// key): the threads that wait for it look again.
void group_changed();

// With the console's lock held: the lock given up, however deep this
// thread holds it, until group_changed(); then taken again as deep.
void wait_for_group_change();

// The calling thread, which holds the console's lock, holds it once: then
// it may give it up for a while.
bool lock_held_once();

// For the time it lives, the lock held once is given up.
struct ConsoleLockGivenUp {
  int turns;  // the thread's operations, given up with it
  ConsoleLockGivenUp();
  ~ConsoleLockGivenUp();
  ConsoleLockGivenUp(const ConsoleLockGivenUp&) = delete;
  ConsoleLockGivenUp& operator=(const ConsoleLockGivenUp&) = delete;
};

// Once, at the attach: a fork waits for the lock, and the child is marked.
void watch_forks();

#pragma GCC visibility pop

}  // namespace quinvel::crt
