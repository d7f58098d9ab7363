// What the field tests know of charcodes: the build they run and how its
// main menu reads on the screen.
#pragma once

#include <string>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace field {

inline const std::string kTitle = " *** --------- CODE ASCII --------- ***";
inline const std::string kPrompt = " Votre choix :";  // as a row reads, trimmed

inline std::string charcodes() { return screentest::under_test("CHARCODES", CHARCODES_PATH); }

inline bool menu_is_up(const screentest::Session& s) {
  return s.row_text(2) == kTitle && s.row_text(7) == kPrompt;
}

}  // namespace field
