/*
 * Runs written text through a three-state machine, one byte per call. The caller keeps the Escape
 * between calls, so a sequence may be split across writes. A byte that breaks a sequence goes to
 * outside() with the state already back at none, so an ESC there opens a new sequence.
 */
#include "crt/text_parser.hpp"

namespace quinvel::crt {
namespace {

constexpr std::uint8_t esc = 27;

bool is_parameter_or_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

TextPiece taken() { return {TextPiece::in_sequence, {}, 0}; }

// A byte that no open sequence takes: an Escape opens one, anything else
// is text.
TextPiece outside(Escape& e, std::uint8_t byte) {
  if (byte != esc) return {TextPiece::byte, {}, 0};
  e.state = Escape::after_esc;
  return taken();
}

TextPiece in_csi(Escape& e, std::uint8_t byte) {
  if (is_parameter_or_intermediate(byte)) {
    // Bytes past the 32nd are still taken, so the tail of an overlong sequence does not show as
    // text.
    if (e.len < static_cast<int>(sizeof e.params)) e.params[e.len++] = byte;
    else e.overflow = true;
    return taken();
  }
  e.state = Escape::none;
  if (!is_final(byte)) return outside(e, byte);
  if (e.overflow) return taken();
  return {TextPiece::csi, csi_parse(e.params, e.len), static_cast<char>(byte)};
}

}  // namespace

TextPiece parse_text_byte(Escape& e, std::uint8_t byte) {
  switch (e.state) {
    case Escape::none:
      return outside(e, byte);
    case Escape::after_esc:
      e.state = Escape::none;
      if (byte != '[') return outside(e, byte);
      e.state = Escape::in_csi;
      e.len = 0;
      e.overflow = false;
      return taken();
    case Escape::in_csi:
      return in_csi(e, byte);
  }
  return {TextPiece::byte, {}, 0};
}

}  // namespace quinvel::crt
