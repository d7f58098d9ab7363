// ISNUM, STR2INT and INT2STR agree: a number text comes back as the same
// value through its normal form, the normal form is a number text of its
// own, and a text that is no number reads as 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quinvel/quinvel.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
  quinvel::TEXTE text = bytes;
  bool number = quinvel::ISNUM(text);
  std::int32_t value = quinvel::STR2INT(text);
  if (!number) {
    check(value == 0);
  } else {
    quinvel::TEXTE normal = quinvel::INT2STR(value);
    check(quinvel::ISNUM(normal));
    check(quinvel::STR2INT(normal) == value);
    check(quinvel::INT2STR(quinvel::STR2INT(normal)) == normal);
  }
  if (size >= 4) {
    std::int32_t any = 0;
    std::memcpy(&any, data, sizeof any);
    quinvel::TEXTE written = quinvel::INT2STR(any);
    check(quinvel::ISNUM(written) && quinvel::STR2INT(written) == any);
  }
  return 0;
}
