// What a program linked with the library finds of its process in main:
// the locale it did not set, and whether locale files were loaded.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

namespace {

int locale_files_mapped() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return -1;
  char line[512];
  int found = 0;
  while (std::fgets(line, sizeof line, maps) != nullptr)
    if (std::strstr(line, "/locale/") != nullptr || std::strstr(line, "locale-archive") != nullptr) ++found;
  std::fclose(maps);
  return found;
}

}  // namespace

int main() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  int files = locale_files_mapped();
  crt::CLRSCR();
  crt::WRITE("locale ");
  crt::WRITE(name != nullptr ? name : "(aucune)");
  crt::WRITE(" fichiers ");
  crt::WRITE_NUMBER(files);
  crt::WRITE(" \xe9");
  crt::READKEY();
  return 0;
}
