// Recognising control sequences in text written to the console: each byte
// either stands for itself, belongs to a sequence still open, or ends a
// control sequence (CSI, "ESC [" parameters final), whose parameters and
// final byte come back. Nothing is carried out here (see output.cpp).
#pragma once

#include <cstdint>

#include "crt/csi.hpp"

namespace quinvel::crt {

// Parser state of an escape sequence written as text.
struct Escape {
  enum State : std::uint8_t { none, after_esc, in_csi } state = none;
  std::uint8_t params[32] = {};
  int len = 0;
  bool overflow = false;
};

struct TextPiece {
  enum Kind : std::uint8_t {
    byte,         // the byte stands for itself
    in_sequence,  // taken by a sequence: nothing to do yet, or a sequence dropped
    csi,          // a complete control sequence
  } kind = byte;
  CsiParams params;
  char final_byte = 0;
};

// A lone Escape, or one followed by anything but "[", is dropped with
// it; a sequence broken by a foreign byte leaves that byte as text; one
// too long to hold is dropped whole.
TextPiece parse_text_byte(Escape& escape, std::uint8_t byte);

}  // namespace quinvel::crt
