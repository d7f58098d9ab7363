// A plugin built with its own copy of the library.
#include "quinvel/crt.hpp"

extern "C" __attribute__((visibility("default"))) void plugin_hello() {
  quinvel::crt::WRITE("greffon ");
}
