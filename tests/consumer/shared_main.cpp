// Calls into the shared object made by package.sh.
#include <cstdio>

extern "C" int quinvel_shared_check();

int main() {
  int wrong = quinvel_shared_check();
  std::puts(wrong ? "shared wrong" : "shared ok");
  return wrong;
}
