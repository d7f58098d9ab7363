// A program that writes only through the console, and says so to the
// build: it loads no C++ run time.
#include "quinvel/crt.hpp"

int main() {
  quinvel::crt::WRITE("consumer ok");
  quinvel::crt::WRITELN();
}
