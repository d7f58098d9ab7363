// A program with a plugin that brings its own copy of the library: only
// the program's copy owns the terminal, so a signal leaves it as it was,
// and the plugin's writes leave the program's colours in force.
#include <dlfcn.h>

#include <cstring>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

// two_copies PLUGIN [colours]: with "colours", green on red before the
// plugin is loaded, and the program's text after the plugin's.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (argc > 2 && std::strcmp(argv[2], "colours") == 0) {
    crt::TEXTCOLOR(crt::VERT);
    crt::TEXTBACKGROUND(crt::ROUGE);
    crt::WRITE("avant ");
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) return 3;
  auto hello = reinterpret_cast<void (*)()>(dlsym(plugin, "plugin_hello"));
  if (hello == nullptr) return 4;
  hello();
  crt::WRITE("pret");
  crt::READKEY();
  return 0;
}
