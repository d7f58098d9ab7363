// A program's own waits through the console: keys with a deadline, a
// test for a waiting key, its own poll() of READKEY_FD(); dialogues that
// its SIGINT handler or another thread stops; a resize handler that uses
// stdio while another thread holds stdout's lock; a hidden cursor.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

int frame = 0;

// Each key as "code/frame", a frame being one wait that ran out.
void show_key(int key) {
  char line[32];
  std::snprintf(line, sizeof line, " %d/%d", key, frame);
  crt::WRITE(line);
}

void show_frame() {
  char line[32];
  std::snprintf(line, sizeof line, "image %d", ++frame);
  crt::BEGIN_GROUP();
  std::uint8_t x = crt::WHEREX();
  std::uint8_t y = crt::WHEREY();
  crt::GOTOXY(1, 1);
  crt::WRITE(line);
  crt::GOTOXY(x, y);
  crt::END_GROUP();
}

// within: READKEY_WITHIN(100); pressed: KEYPRESSED every 20 ms, then
// READKEY; poll: the program's own poll() of READKEY_FD() for 100 ms, then
// READKEY_WITHIN(0) until no key is left. q ends each.
int keys(const std::string& how) {
  crt::CLRSCR();
  crt::GOTOXY(1, 3);
  crt::WRITE("touches :");
  for (;;) {
    int key = crt::AUCUNE_TOUCHE;
    if (how == "within") {
      key = crt::READKEY_WITHIN(100);
    } else if (how == "pressed") {
      if (crt::KEYPRESSED()) key = crt::READKEY();
      else poll(nullptr, 0, 20);
    } else {
      pollfd p{crt::READKEY_FD(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) key = crt::READKEY_WITHIN(0);
    }
    if (key == crt::AUCUNE_TOUCHE) {
      show_frame();
      continue;
    }
    show_key(key);
    if (key == 'q') return 0;
  }
}

void stop_waiting(int) { crt::STOP_WAITING(); }

void result(const char* what, const quinvel::TEXTE& text) {
  std::printf("%s [%.*s]\r\n", what, static_cast<int>(text.size()), text.octets);
}

// Each dialogue in turn, each one ended by STOP_WAITING.
int dialogues() {
  quinvel::TABMENU menu;
  menu.TITRE = "Essai";
  menu.NB_CHOIX = 2;
  menu.CHOIX[1] = "Un";
  menu.CHOIX[2] = "Deux";
  std::int16_t choice = quinvel::GERE_MENU(menu);
  std::printf("menu %d\r\n", choice);
  std::printf("nombre ? ");
  result("nombre", quinvel::SAISIR_NOMBRE());
  std::printf("controle ? ");
  result("controle", quinvel::CONTROLER_SAISIE(1, 9));
  quinvel::ECRIRE_MSG("message");
  std::printf("message fin\r\n");
  int key = crt::READKEY_WITHIN(60000);
  std::printf("within %d\r\n", key);
  std::uint8_t code = crt::READKEY();
  std::printf("readkey %d woken %d\r\n", code, crt::WOKEN() ? 1 : 0);
  std::printf("fin\r\n");
  crt::READKEY();
  return 0;
}

// The signals the test sends land on a thread that does not wait for keys.
void signals_elsewhere(bool handled_here) {
  sigset_t these;
  sigemptyset(&these);
  sigaddset(&these, SIGINT);
  sigaddset(&these, SIGWINCH);
  sigaddset(&these, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &these, nullptr);
  std::thread([these, handled_here] {
    if (handled_here) {
      pthread_sigmask(SIG_UNBLOCK, &these, nullptr);
      for (;;) pause();
    }
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &these, nullptr);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    for (int got = 0;;)
      if (sigwait(&interrupt, &got) == 0) crt::STOP_WAITING();  // from a thread, not a handler
  }).detach();
}

// Another thread holds stdout's lock across two prints while the resize
// handler prints too.
void print_on_resize(void*) noexcept {
  static int resizes = 0;
  std::printf("\x1b[4;1Hredessins %d", ++resizes);
}

int stdio_lock() {
  crt::CLRSCR();
  std::atomic<bool> done{false};
  std::thread printer([&done] {
    for (int turn = 0; !done.load(); ++turn) {
      flockfile(stdout);
      std::printf("\x1b[2;1Hligne %d", turn);
      std::printf(" suite");
      funlockfile(stdout);
      usleep(200);
    }
  });
  crt::ON_RESIZE(print_on_resize, nullptr);
  while (crt::READKEY() != 'q') {
  }
  done = true;
  printer.join();
  std::printf("\x1b[6;1Hfin");
  return 0;
}

// h hides the cursor, v shows it, d detaches, a attaches again, q ends.
int cursor() {
  crt::CURSOR_VISIBLE(false);
  crt::WRITE("cache");
  for (;;) {
    std::uint8_t key = crt::READKEY();
    if (key == 'q') return 0;
    if (key == 'v') crt::CURSOR_VISIBLE(true);
    if (key == 'h') crt::CURSOR_VISIBLE(false);
    if (key == 'd') {
      crt::DETACH();
      std::fputs(" detache", stdout);
      std::fflush(stdout);
      char c = 0;
      while (read(0, &c, 1) == 1 && c != 'a') {
      }
      crt::ATTACH(0, 1);
      crt::WRITE(" attache");
    }
  }
}

}  // namespace

// waits within|pressed|poll
// waits dialogues [elsewhere|thread]
// waits stdio-lock
// waits cursor
int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "within";
  if (mode == "dialogues") {
    std::string where = argc > 2 ? argv[2] : "";
    struct sigaction action{};
    action.sa_handler = stop_waiting;
    sigaction(SIGINT, &action, nullptr);
    if (where == "elsewhere") signals_elsewhere(true);
    if (where == "thread") signals_elsewhere(false);
    return dialogues();
  }
  if (mode == "stdio-lock") return stdio_lock();
  if (mode == "cursor") return cursor();
  return keys(mode);
}
