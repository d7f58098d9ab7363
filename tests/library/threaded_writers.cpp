// Two threads write rows, one with std::cout and one with printf, each
// row a move, a colour and a text in one call, while the main thread reads
// keys and writes their count, also in one call. Every sequence must stay
// whole.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "quinvel/crt.hpp"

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

// threaded_writers [--first-text]
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--first-text") return first_text_from_a_thread();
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
