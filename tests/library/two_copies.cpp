// A program with a plugin that brings its own copy of the library: only
// the program's copy owns the terminal, so a signal leaves it as it was.
#include <dlfcn.h>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) return 3;
  auto hello = reinterpret_cast<void (*)()>(dlsym(plugin, "plugin_hello"));
  if (hello == nullptr) return 4;
  hello();
  crt::WRITE("pret");
  crt::READKEY();
  return 0;
}
