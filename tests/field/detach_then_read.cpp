// A library program that gives the terminal back first thing, then reads a
// line with the standard library: the line must be what the user typed.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "quinvel/crt.hpp"

int main() {
  quinvel::crt::DETACH();
  dprintf(1, "pret\n");
  std::string line;
  if (!std::getline(std::cin, line)) return 1;
  dprintf(1, "lu=[");
  for (std::size_t i = 0; i < line.size(); ++i)
    dprintf(1, "%s%d", i > 0 ? " " : "", static_cast<unsigned char>(line[i]));
  dprintf(1, "]\n");
  return 0;
}
