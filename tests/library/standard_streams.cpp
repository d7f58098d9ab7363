// The standard streams as C and C++ programs use them, with the console in
// the program: reopened, closed, wide, unsynchronised, failing. Each case
// writes on row 3 and then, through the console, where the cursor is.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

namespace {

const wchar_t kWide[] = L"\u00e9\u20acx";  // é, €, x

void wide_by(const char* path) {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(path, "wprintf") == 0) {
    std::wprintf(L"%ls", kWide);
  } else if (std::strcmp(path, "fputws") == 0) {
    std::fputws(kWide, stdout);
  } else if (std::strcmp(path, "putwchar") == 0) {
    for (const wchar_t* c = kWide; *c != L'\0'; ++c) std::putwchar(*c);
  } else if (std::strcmp(path, "wcout") == 0) {
    std::wcout << kWide;
  } else if (std::strcmp(path, "wcout-lines") == 0) {
    std::wcout << L"ab\ncd";
  } else if (std::strcmp(path, "wprintf-lines") == 0) {
    std::wprintf(L"ab");
    crt::WHEREX();
    std::wprintf(L"\ncd");
  } else if (std::strcmp(path, "wprintf-twice") == 0) {
    std::wprintf(L"ab");
    crt::WHEREX();
    std::wprintf(L"cd");
  } else if (std::strcmp(path, "wcerr") == 0) {
    std::wcerr << kWide;
  }
}

void unsynced_by(const char* path) {
  std::ios::sync_with_stdio(false);
  if (std::strcmp(path, "cout") == 0) std::cout << "abc";
  else std::cerr << "abc";
}

void show_cursor() {
  int x = crt::WHEREX();
  int y = crt::WHEREY();
  crt::WRITE(" ");
  crt::WRITE_NUMBER(x);
  crt::WRITE(",");
  crt::WRITE_NUMBER(y);
}

// stdout reopened on a file (or /dev/null): a wide text, which orients the
// new stream, and the console write after it; standard error goes on on
// the terminal.
int reopened_stdout(const char* path) {
  crt::GOTOXY(1, 3);
  crt::WRITE("avant");
  if (std::freopen(path, "w", stdout) == nullptr) return 3;
  std::setlocale(LC_ALL, "");
  std::fputws(L"\u00e9 dans le fichier\n", stdout);
  std::fflush(stdout);
  crt::WRITE("console");
  std::fprintf(stderr, " vivant %d", fileno(stdout));
  crt::READKEY();
  return 0;
}

int reopened_stderr(const char* path) {
  if (std::freopen(path, "w", stderr) == nullptr) return 3;
  std::fprintf(stderr, "erreur\n");
  crt::GOTOXY(1, 3);
  std::printf("ok");
  show_cursor();
  crt::READKEY();
  return 0;
}

// stdout closed while the program goes on: its reader sees the end now.
int closed_stdout() {
  std::printf("avant\n");
  int closed = std::fclose(stdout);
  crt::WRITE("apres");
  std::fprintf(stderr, "fclose %d", closed);
  crt::READKEY();
  return 0;
}

// A write that fails after RETURN_ON_END(true): printf says so.
int failed_printf() {
  crt::RETURN_ON_END(true);
  int n = std::printf("abc");
  std::fprintf(stderr, "printf %d ferror %d sortie %d", n, std::ferror(stdout) != 0, crt::OUTPUT_ERROR());
  crt::READKEY();
  return 0;
}

// Between DETACH and ATTACH the terminal is the program's: what it writes
// goes out as written, a colour the console does not know included.
int detached(const char* path) {
  crt::GOTOXY(1, 3);
  crt::WRITE("x");
  crt::DETACH();
  const char* red = "\x1b[38;5;196mR\x1b[0m";
  if (std::strcmp(path, "cout") == 0) std::cout << red;
  else if (std::strcmp(path, "wcout") == 0) std::wcout << L"\x1b[38;5;196mR\x1b[0m";
  else if (std::strcmp(path, "cerr") == 0) std::cerr << red;
  else std::printf("%s", red);
  std::cout.flush();
  std::wcout.flush();
  crt::ATTACH(0, 1);
  show_cursor();
  crt::READKEY();
  return 0;
}

}  // namespace

// standard_streams <wide PATH | unsynced cout|cerr | freopen FILE |
//                   freopen-stderr FILE | fclose | failed-printf |
//                   detached cout|wcout|cerr|printf>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* what = argv[1];
  const char* arg = argc > 2 ? argv[2] : "";
  if (std::strcmp(what, "freopen") == 0) return reopened_stdout(arg);
  if (std::strcmp(what, "freopen-stderr") == 0) return reopened_stderr(arg);
  if (std::strcmp(what, "fclose") == 0) return closed_stdout();
  if (std::strcmp(what, "failed-printf") == 0) return failed_printf();
  if (std::strcmp(what, "detached") == 0) return detached(arg);
  crt::GOTOXY(1, 3);
  if (std::strcmp(what, "wide") == 0) wide_by(arg);
  else unsynced_by(arg);
  show_cursor();
  crt::READKEY();
  return 0;
}
