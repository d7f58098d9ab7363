// A program of someone else's that links the console and does what such
// programs do beside it: start children, fork, recurse without end, redraw
// on every resize, keep SIGPIPE blocked, go on after the console could
// not, use a screen of its own, flood a slow terminal with colours. What
// it finds is shown on the screen, or written on standard error.
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quinvel/crt.hpp"

extern char** environ;

namespace crt = quinvel::crt;

namespace {

// ---------------------------------------------------------------- children

const char* const status_of_child[] = {"/bin/grep", "-E", "^Sig(Ign|Blk):", "/proc/self/status", nullptr};

// The child's SigIgn and SigBlk lines, read back from a pipe.
std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Whether SIGPIPE is set in the mask of a /proc status line.
bool sigpipe_in(const std::string& status, const char* line) {
  auto at = status.find(line);
  if (at == std::string::npos) return true;
  unsigned long long mask = std::strtoull(status.c_str() + at + std::strlen(line), nullptr, 16);
  return (mask & (1ULL << (SIGPIPE - 1))) != 0;
}

std::string by_posix_spawn() {
  int ends[2];
  if (pipe(ends) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, status_of_child[0], &actions, nullptr, const_cast<char* const*>(status_of_child),
                           environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  std::string text = read_all(ends[0]);
  if (failed == 0) waitpid(pid, nullptr, 0);
  return text;
}

std::string by_vfork() {
  int ends[2];
  if (pipe(ends) != 0) return "";
  pid_t pid = vfork();
  if (pid == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    execv(status_of_child[0], const_cast<char* const*>(status_of_child));
    _exit(127);
  }
  close(ends[1]);
  std::string text = read_all(ends[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return text;
}

std::string by_system() {
  int ends[2];
  if (pipe(ends) != 0) return "";
  char command[128];
  std::snprintf(command, sizeof command, "exec /bin/grep -E '^Sig(Ign|Blk):' /proc/self/status >&%d %d>&-",
                ends[1], ends[0]);
  int status = std::system(command);
  (void)status;
  close(ends[1]);
  return read_all(ends[0]);
}

// One write per row, so that a row is shown whole or not at all.
void show_child(int row, const char* how, const std::string& status) {
  std::string line = how;
  line += sigpipe_in(status, "SigIgn:") ? " ignore" : " -";
  line += sigpipe_in(status, "SigBlk:") ? " bloque" : " -";
  crt::GOTOXY(1, static_cast<std::uint8_t>(row));
  crt::WRITE(line);
}

int children() {
  crt::CLRSCR();
  show_child(1, "posix_spawn", by_posix_spawn());
  show_child(2, "vfork", by_vfork());
  show_child(3, "system", by_system());
  crt::READKEY();
  return 0;
}

// ---------------------------------------------------------------- fork

// The child writes on the terminal behind the console's back and ends;
// the parent then moves and writes.
int forks() {
  crt::CLRSCR();
  crt::GOTOXY(1, 5);
  crt::WRITE("parent");
  pid_t pid = fork();
  if (pid == 0) {
    const char text[] = "\r\n\n\nenfant";
    ssize_t n = write(1, text, sizeof text - 1);
    _exit(n < 0 ? 1 : 0);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
  crt::GOTOXY(1, 6);
  crt::WRITE("ici");
  crt::READKEY();
  return 0;
}

// ---------------------------------------------------------------- stack overflow

volatile int never = -1;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == never) return 0;
  return recurse(depth + 1) + frame[0];
}

int overflow() {
  crt::CLRSCR();
  crt::WRITE("profond");
  crt::READKEY();
  return recurse(0);
}

// The same in a thread of a small stack that has written on the console.
void* recurse_in_thread(void*) {
  crt::WRITE(" fil");
  static int result = recurse(0);
  return &result;
}

int overflow_in_thread() {
  crt::CLRSCR();
  crt::WRITE("profond");
  crt::READKEY();
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 128 * 1024);
  pthread_t thread{};
  if (pthread_create(&thread, &small, recurse_in_thread, nullptr) != 0) return 5;
  pthread_join(thread, nullptr);
  return 0;
}

// ---------------------------------------------------------------- SIGPIPE kept blocked

// Standard output a pipe whose reader is gone: the console's write fails
// while the program blocks SIGPIPE; then the program unblocks it. With
// "own", a SIGPIPE of the program's own waits already, which it then
// ignores.
int pipe_blocked(bool own) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  if (own) kill(getpid(), SIGPIPE);
  crt::RETURN_ON_END(true);
  crt::WRITE("x");
  sigset_t pending;
  sigpending(&pending);
  dprintf(2, "erreur %d en attente %d\n", crt::OUTPUT_ERROR(), sigismember(&pending, SIGPIPE));
  if (own) std::signal(SIGPIPE, SIG_IGN);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  dprintf(2, "vivant\n");
  return 0;
}

// ---------------------------------------------------------------- back to the default end

// The input ended (standard input at its end) or a write failed (standard
// output a pipe nobody reads) while the console handed control back; the
// program asks for the default again and goes on with READKEY or a write.
int default_again(const char* next) {
  crt::RETURN_ON_END(true);
  crt::WRITE("x");
  crt::READKEY();
  crt::RETURN_ON_END(false);
  if (std::strcmp(next, "readkey") == 0) crt::READKEY();
  else crt::WRITE("y");
  dprintf(2, "encore\n");
  return 5;
}

// ---------------------------------------------------------------- hang-up

// Keys until the console can go on no longer, then what it says of it.
int until_the_end() {
  crt::RETURN_ON_END(true);
  crt::CLRSCR();
  crt::WRITE("pret");
  while (crt::READKEY() != crt::TOUCHE_FIN) {
  }
  crt::WRITE("fin");
  dprintf(9, "entree %d sortie %d\n", crt::INPUT_ENDED() ? 1 : 0, crt::OUTPUT_ERROR());
  return 0;
}

// ---------------------------------------------------------------- a screen of its own

// The program draws on the alternate screen, between DETACH and ATTACH,
// runs a child there, and draws again through the console.
int own_screen() {
  crt::DETACH();
  dprintf(1, "\x1b[?1049h\x1b[H\x1b[2Jalterne");
  crt::ATTACH(0, 1);
  crt::GOTOXY(1, 2);
  crt::WRITE("un");
  crt::DETACH();
  int status = std::system("true");
  (void)status;
  crt::ATTACH(0, 1);
  crt::GOTOXY(1, 3);
  crt::WRITE("retour");
  crt::READKEY();
  crt::DETACH();
  dprintf(1, "\x1b[?1049l");
  return 0;
}

// ---------------------------------------------------------------- colours on a slow terminal

// Green on red, row after row, for as long as it runs.
[[noreturn]] void colour_flood() {
  crt::CLRSCR();
  crt::TEXTCOLOR(crt::VERT);
  crt::TEXTBACKGROUND(crt::ROUGE);
  for (long row = 0;; ++row) {
    crt::WRITE("texte en couleurs ");
    crt::WRITE_NUMBER(static_cast<std::int32_t>(row % 100000));
    crt::WRITELN();
  }
}

// ---------------------------------------------------------------- redraw on resize

int redraw_depth = 0;
int deepest_redraw = 0;
int redraws = 0;

// Every row drawn, each after a pause, as over a slow link.
void redraw(void*) noexcept {
  ++redraw_depth;
  if (redraw_depth > deepest_redraw) deepest_redraw = redraw_depth;
  ++redraws;
  int width = crt::SCREENWIDTH();
  int height = crt::SCREENHEIGHT();
  for (int row = 1; row <= height; ++row) {
    char line[48];
    std::snprintf(line, sizeof line, "ligne %d de %dx%d", row, width, height);
    crt::GOTOXY(1, static_cast<std::uint8_t>(row));
    crt::WRITE(line);
    crt::CLREOL();
    usleep(300);
  }
  --redraw_depth;
}

int redraws_on_resize() {
  crt::CLRSCR();
  crt::ON_RESIZE(redraw, nullptr);
  redraw(nullptr);
  while (crt::READKEY() != 'q') {
  }
  char line[64];
  std::snprintf(line, sizeof line, "profondeur %d", deepest_redraw);
  crt::CLRSCR();
  crt::WRITE(line);
  crt::READKEY();
  return 0;
}


// The same flood from a thread that blocks the signals that end the
// program, while the main thread reads keys.
void* flood_from_a_thread(void*) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  colour_flood();
}

int flood_beside_keys() {
  pthread_t writer{};
  if (pthread_create(&writer, nullptr, flood_from_a_thread, nullptr) != 0) return 5;
  for (;;) crt::READKEY();
}

// ---------------------------------------------------------------- a fork that attaches

// The program gives the terminal up and forks; the child attaches, reads
// a key and ends; then the program says so and reads a line.
int forked_child_attaches() {
  crt::DETACH();
  pid_t child = fork();
  if (child == 0) {
    crt::ATTACH(0, 1);
    crt::CLRSCR();
    crt::WRITE("enfant");
    crt::READKEY();
    return 0;
  }
  if (child > 0) waitpid(child, nullptr, 0);
  dprintf(1, "\r\nfini\r\n");
  char line[16];
  ssize_t n = read(0, line, sizeof line);
  return n > 0 ? 0 : 1;
}

// ---------------------------------------------------------------- a new start

// A write failed while control was handed back; ATTACH to the terminal
// itself starts afresh.
int attach_after_a_failure() {
  crt::RETURN_ON_END(true);
  crt::WRITE("x");
  int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (terminal < 0) return 5;
  crt::ATTACH(0, terminal);
  crt::CLRSCR();
  crt::WRITE("nouvelle sortie ");
  crt::WRITE_NUMBER(crt::OUTPUT_ERROR());
  crt::READKEY();
  return 0;
}

// ---------------------------------------------------------------- standard error elsewhere

int error_line_then_keys() {
  std::fprintf(stderr, "journal\n");
  crt::CLRSCR();
  crt::WRITE("pret");
  crt::READKEY();
  return 0;
}

// ---------------------------------------------------------------- the program's own SIGTERM handler

// Set before the console attaches, by a constructor that runs before the
// console's own start (the C library hands constructors the arguments).
void own_term_handler(int) {
  const char line[] = "le sien\n";
  ssize_t ignored = write(2, line, sizeof line - 1);
  (void)ignored;
  _exit(7);
}

__attribute__((constructor(101))) void early_handler(int argc, char** argv, char**) {
  if (argc > 1 && std::strcmp(argv[1], "own-term") == 0) std::signal(SIGTERM, own_term_handler);
}

int keys_forever() {
  crt::CLRSCR();
  crt::WRITE("pret");
  for (;;) crt::READKEY();
}

}  // namespace

// guest_process <children | fork | overflow | thread-overflow | redraw |
//                pipe-blocked [own] | default-again <readkey | write> |
//                until-the-end | own-screen | colour-flood | flood-beside-keys |
//                forked-child-attaches | attach-after-a-failure | error-line |
//                own-term>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  std::string option = argc > 2 ? argv[2] : "";
  if (mode == "children") return children();
  if (mode == "fork") return forks();
  if (mode == "overflow") return overflow();
  if (mode == "thread-overflow") return overflow_in_thread();
  if (mode == "redraw") return redraws_on_resize();
  if (mode == "pipe-blocked") return pipe_blocked(option == "own");
  if (mode == "default-again") return default_again(option.c_str());
  if (mode == "until-the-end") return until_the_end();
  if (mode == "own-screen") return own_screen();
  if (mode == "colour-flood") colour_flood();
  if (mode == "flood-beside-keys") return flood_beside_keys();
  if (mode == "forked-child-attaches") return forked_child_attaches();
  if (mode == "attach-after-a-failure") return attach_after_a_failure();
  if (mode == "error-line") return error_line_then_keys();
  if (mode == "own-term") return keys_forever();
  return 2;
}
