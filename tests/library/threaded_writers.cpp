// Two threads write rows, one with std::cout and one with printf, each
// row a move, a colour and a text in one call, while the main thread reads
// keys and writes their count, also in one call. Every sequence must stay
// whole. With --dialogues, a thread writes time-stamped lines while the
// main thread goes through the library's dialogues; with --groups, a
// thread writes its lines in groups while the main thread writes beside
// them and waits for a key inside a group of its own.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

std::atomic<bool> stop{false};

void rows_by_stream(int first_row) {
  for (int turn = 0; !stop.load(); ++turn) {
    int row = first_row + turn % 8;
    char line[64];
    std::snprintf(line, sizeof line, "\x1b[%d;1H\x1b[3%dmligne %d tour %06d", row, 1 + turn % 6, row,
                  turn % 1000000);
    std::cout << line;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void rows_by_printf(int first_row) {
  for (int turn = 0; !stop.load(); ++turn) {
    int row = first_row + turn % 8;
    std::printf("\x1b[%d;1H\x1b[4%dmligne %d tour %06d", row, 1 + turn % 6, row, turn % 1000000);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

// A thread whose text is the first of the program, written while the main
// thread waits for a key: the start position is asked and awaited there.
int first_text_from_a_thread() {
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::cout << "hi";
    char line[32];
    std::snprintf(line, sizeof line, " %d,%d", crt::WHEREX(), crt::WHEREY());
    crt::WRITE(line);
  });
  while (crt::READKEY() != 'q') {
  }
  writer.join();
  crt::WRITE(" fin");
  return 0;
}

namespace {

// The system's monotonic clock, which the test reads too.
long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Row 22: "tick" and the time it was written, every 40 ms, in one of three
// ways: with std::cout, in two writes; with one WRITE; in a group of its
// own, moved there.
void ticks(const std::string& way) {
  while (!stop.load()) {
    std::string stamp = std::to_string(now_ms());
    if (way == "stream") {
      std::cout << "\x1b[22;1Htick " << stamp;
    } else if (way == "write") {
      crt::WRITE("\x1b[22;1Htick " + stamp);
    } else {
      crt::BEGIN_GROUP();
      crt::GOTOXY(1, 22);
      crt::WRITE("tick ");
      crt::WRITE(stamp);
      crt::END_GROUP();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// The menu, number entry and a message, while a thread writes its ticks.
// Between the dialogues the thread may move the cursor: what follows one
// goes to its place in a group, with the dialogue after it.
int dialogues(const std::string& way) {
  quinvel::INITIALISER();
  std::thread ticking(ticks, way);
  quinvel::TABMENU menu;
  menu.TITRE = "Menu";
  menu.NB_CHOIX = 3;
  menu.CHOIX[1] = "un";
  menu.CHOIX[2] = "deux";
  menu.CHOIX[3] = "trois";
  std::int16_t choix = quinvel::GERE_MENU(menu);
  crt::BEGIN_GROUP();
  crt::GOTOXY(1, 8);
  crt::WRITE("Choix " + std::to_string(choix) + ". Nombre : ");
  quinvel::TEXTE nombre = quinvel::SAISIR_NOMBRE();
  crt::WRITE("Lu " + std::string(nombre.view()));
  crt::WRITELN();
  quinvel::ECRIRE_MSG("Message");
  crt::WRITE("fini");
  crt::END_GROUP();
  stop = true;
  ticking.join();
  crt::READKEY();
  return 0;
}

// Row 20: "tick" and the time, in a group whose stamp goes out through
// printf, the group held for a while between the two.
void ticks_in_groups() {
  while (!stop.load()) {
    crt::BEGIN_GROUP();
    crt::GOTOXY(1, 20);
    crt::WRITE("tick ");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::printf("%lld", now_ms());
    crt::END_GROUP();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// While the thread writes its groups: row 5 written by printf, each line
// with its own move, then a question and its answer in a group of the
// main thread's, a key awaited between them.
int groups() {
  crt::CLRSCR();
  std::thread ticking(ticks_in_groups);
  for (int i = 0; i < 600; ++i) {
    std::printf("\x1b[5;1Hmain %06d", i);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  crt::BEGIN_GROUP();
  crt::GOTOXY(1, 8);
  crt::WRITE("question ?");
  std::uint8_t key = crt::READKEY();
  crt::WRITE(" reponse ");
  crt::WRITE_CHAR(static_cast<char>(key));
  crt::END_GROUP();
  stop = true;
  ticking.join();
  crt::GOTOXY(1, 10);
  crt::WRITE("fini");
  crt::READKEY();
  return 0;
}

}  // namespace

// threaded_writers [--first-text | --dialogues stream|write|group | --groups]
int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--first-text") return first_text_from_a_thread();
  if (mode == "--dialogues" && argc > 2) return dialogues(argv[2]);
  if (mode == "--groups") return groups();
  crt::CLRSCR();
  std::thread by_stream(rows_by_stream, 3);
  std::thread by_printf(rows_by_printf, 13);
  int keys = 0;
  for (;;) {
    std::uint8_t key = crt::READKEY();
    if (key == 'q') break;
    ++keys;
    char line[32];
    std::snprintf(line, sizeof line, "\x1b[23;1H\x1b[0mtouches %d", keys);
    crt::WRITE(line);
  }
  stop = true;
  by_stream.join();
  by_printf.join();
  std::cout << "\x1b[0m\x1b[25;1Hfini";
  crt::READKEY();
  return 0;
}
