// Built into a shared object together with the whole of the three static
// libraries: they must be position-independent for that to link.
#include "quinvel/quinvel.hpp"

extern "C" int quinvel_shared_check() {
  return quinvel::STR2INT("$1F") == 31 && quinvel::ISNUM(std::string_view("-7")) ? 0 : 1;
}
