// The output's records side by side, each changed by its own layer.
#pragma once

#include "crt/plan.hpp"
#include "crt/records.hpp"
#include "crt/row_search.hpp"
#include "crt/screen.hpp"
#include "crt/shown.hpp"
#include "crt/sink.hpp"
#include "crt/stretch.hpp"
#include "crt/text_parser.hpp"

namespace quinvel::crt {

// The work of sending a group's difference, each screen's own: the plan,
// the index of its passes, the search for rows that moved.
struct GroupScratch {
  Difference plan;
  PassIndex index;
  RowSearch search;
  GroupAside aside;
};

// The output's records, each changed by its own layer: the screen wanted
// (screen.cpp), where the terminal's cursor and colours stand (shown.cpp),
// a sequence begun in text (text_parser.cpp), the stretch and the
// program's group (group.cpp), and the difference's work (difference.cpp,
// moved_rows.cpp). The screen's small state and the group's come first,
// the large arrays after them, so that a screen of a few rows touches few
// pages.
struct Output {
  Screen screen;
  Shown shown;
  Escape escape;
  Group group;
  GroupScratch scratch;
};

inline Side side_of(Output& o, Sink& sink) { return {o.screen, o.shown, sink, o.group, o.scratch}; }

}  // namespace quinvel::crt
