// The terminal's cursor shown or hidden. The console keeps which, so that
// every way the terminal is given back (exit, DETACH, a stop, a signal
// that ends the program) shows it again, and every way it is taken again
// (the continue, ATTACH) hides it again.
#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {

std::atomic<bool> cursor_hidden{false};

void CURSOR_VISIBLE(bool visible) noexcept {
  ConsoleLock lock;
  begin_operation();
  if (console.cursor_hidden == !visible) return;
  console.cursor_hidden = !visible;
  cursor_hidden.store(!visible);
  if (!console.out_tty) return;
  send_cursor_visibility(side_of(console.output, console.sink), visible);
  send();
}

}  // namespace quinvel::crt
