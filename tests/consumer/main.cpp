#include <string_view>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

using namespace quinvel::literals;

int main() {
  // The colour and key names come with the public headers.
  bool right = quinvel::STR2INT("$1F") == 31 && quinvel::ISNUM(std::string_view("\t-7")) &&
               "être"_latin1.size() == 4 && quinvel::JAUNE == crt::JAUNE &&
               crt::TOUCHE_ENTREE == '\r' && crt::CODE_F12 == 134;
  crt::WRITE(right ? "consumer ok" : "consumer wrong");
  crt::WRITELN();
  return right ? 0 : 1;
}
