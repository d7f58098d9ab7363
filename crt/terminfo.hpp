// What the terminal's description (its compiled terminfo entry, named by
// TERM) says of its erases: whether they fill in the pen's background
// ("bce", back_color_erase) or in the terminal's own default background.
#pragma once

#include <string_view>

namespace quinvel::crt {

enum class EraseColour { pen_background, default_background, not_said };

// The entry's booleans, read from its bytes: the legacy format (magic
// 0432) and the one with 32-bit numbers (01036) lay them out alike. Pure.
EraseColour terminfo_erase_colour(std::string_view entry);

// TERM's entry, looked for where terminfo entries live: $TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo, the first found counting. True unless that entry
// says the terminal erases in its own background: without TERM, or
// without an entry that can be read, the erases are trusted.
bool terminal_erases_in_pen_background();

}  // namespace quinvel::crt
