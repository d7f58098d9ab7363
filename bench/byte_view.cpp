/*
 * Turns raw terminal bytes into something a person can read, either as one escaped printable
 * string or as a list of labelled pieces. The splitter walks the input once from left to right,
 * has a helper measure and classify each escape sequence, and takes control bytes singly and other
 * bytes in runs. No byte is dropped, so the pieces joined in order give the input back.
 */
#include "byte_view.hpp"

#include <cstdio>

namespace bench {

std::string visible(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and print as more than two hex
    // digits.
    auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case 27: out += "\\e"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\b': out += "\\b"; break;
      // Doubled so that a literal backslash and e differ from an ESC.
      case '\\': out += "\\\\"; break;
      default:
        if (b < 32 || b > 126) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", b);
          out += hex;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

const char* kind_name(PieceKind kind) {
  switch (kind) {
    case PieceKind::cursor: return "cursor";
    case PieceKind::erase: return "erase";
    case PieceKind::colour: return "colour";
    case PieceKind::text: return "text";
    case PieceKind::other: return "other";
  }
  return "?";
}

namespace {

PieceKind kind_of_csi(char final_byte) {
  switch (final_byte) {
    case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 'E': case 'F': case 'G': case 'd': case '`':
      return PieceKind::cursor;
    case 'J': case 'K': case 'X': return PieceKind::erase;
    case 'm': return PieceKind::colour;
    default: return PieceKind::other;
  }
}

// Length of the escape sequence starting at bytes[at] (an ESC).
std::size_t escape_length(std::string_view bytes, std::size_t at, PieceKind& kind) {
  std::size_t i = at + 1;
  kind = PieceKind::other;
  // A lone ESC at the end still counts one byte, so the caller's loop moves on.
  if (i >= bytes.size()) return 1;
  if (bytes[i] == '[') {
    ++i;
    // Skips parameters and intermediates: ESC [ 1 ; 3 1 m stops at m, giving length 7 and colour.
    // Input cut off before the final byte stays other.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
           static_cast<unsigned char>(bytes[i]) <= 0x3F)
      ++i;
    if (i < bytes.size()) {
      kind = kind_of_csi(bytes[i]);
      ++i;
    }
    return i - at;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
         static_cast<unsigned char>(bytes[i]) <= 0x2F)
    ++i;  // intermediates, as in ESC ( B
  if (i < bytes.size()) ++i;
  return i - at;
}

}  // namespace

std::vector<Piece> split_output(std::string_view bytes) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 27) {
      PieceKind kind;
      std::size_t n = escape_length(bytes, i, kind);
      pieces.push_back({kind, std::string(bytes.substr(i, n))});
      i += n;
    } else if (b == '\r' || b == '\n' || b == '\b') {
      pieces.push_back({PieceKind::cursor, std::string(1, bytes[i])});
      ++i;
    } else if (b < 32 || b == 127) {
      pieces.push_back({PieceKind::other, std::string(1, bytes[i])});
      ++i;
    } else {
      // Bytes from 0x80 up join the run, which keeps UTF-8 characters whole.
      std::size_t j = i;
      while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 32 &&
             static_cast<unsigned char>(bytes[j]) != 127)
        ++j;
      pieces.push_back({PieceKind::text, std::string(bytes.substr(i, j - i))});
      i = j;
    }
  }
  return pieces;
}

}  // namespace bench
