/* Makes a start-up step of the console fail, as a descriptor or a C
   library that refuses would: QUINVEL_REFUSE names the call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>

static int refused(const char* call) {
  const char* which = getenv("QUINVEL_REFUSE");
  return which != NULL && strcmp(which, call) == 0;
}

int tcsetattr(int fd, int actions, const struct termios* mode) {
  if (refused("tcsetattr")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, int, const struct termios*) =
      (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
  return real(fd, actions, mode);
}

FILE* fopencookie(void* cookie, const char* mode, cookie_io_functions_t functions) {
  if (refused("fopencookie")) {
    errno = ENOMEM;
    return NULL;
  }
  FILE* (*real)(void*, const char*, cookie_io_functions_t) =
      (FILE * (*)(void*, const char*, cookie_io_functions_t)) dlsym(RTLD_NEXT, "fopencookie");
  return real(cookie, mode, functions);
}
