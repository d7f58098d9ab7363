// The version the public headers say they belong to, as MAJOR.MINOR.PATCH.
#include <cstdio>

#include "quinvel/quinvel.hpp"

int main() {
  std::printf("%d.%d.%d\n", QUINVEL_VERSION_MAJOR, QUINVEL_VERSION_MINOR, QUINVEL_VERSION_PATCH);
  return 0;
}
