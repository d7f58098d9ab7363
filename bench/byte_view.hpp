// Terminal output made readable: an escape-visible rendering of bytes, and
// a split into the pieces a terminal acts on (a control sequence, a control
// byte, a run of text), each with what it is for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench {

// ESC as \e, CR \r, LF \n, BS \b, other bytes below 32 or above 126 as \xHH.
std::string visible(std::string_view bytes);

enum class PieceKind { cursor, erase, colour, text, other };

struct Piece {
  PieceKind kind;
  std::string bytes;
};

const char* kind_name(PieceKind kind);

std::vector<Piece> split_output(std::string_view bytes);

}  // namespace bench
