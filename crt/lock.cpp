// The console's lock, and what a fork does to it and to the console.
#include <pthread.h>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

pthread_mutex_t console_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
int held = 0;  // how many times its owner holds it; only the owner reads it

// A fork waits until no thread is inside the console, so that the child's
// copy of the lock is free; the child's is made anew, its owner gone, and
// the child is marked as not the process that attached. The parent trusts
// nothing the terminal shows any more: the child may write on it.
void lock_for_fork() { pthread_mutex_lock(&console_mutex); }
void unlock_after_fork() {
  if (console.attached) out_forget_terminal(console.screen);
  pthread_mutex_unlock(&console_mutex);
}
void renew_in_child() {
  pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  console_mutex = fresh;
  forked.store(true);
  renew_doorbell();
}

}  // namespace

void watch_forks() {
  static bool watched = false;
  if (watched) return;
  watched = true;
  pthread_atfork(lock_for_fork, unlock_after_fork, renew_in_child);
}

ConsoleLock::ConsoleLock() {
  pthread_mutex_lock(&console_mutex);
  ++held;
}
ConsoleLock::~ConsoleLock() {
  --held;
  pthread_mutex_unlock(&console_mutex);
}

void release_while_waiting(void*, bool waiting) {
  if (waiting) {
    --held;
    pthread_mutex_unlock(&console_mutex);
  } else {
    pthread_mutex_lock(&console_mutex);
    ++held;
  }
}

bool lock_held_once() { return held == 1; }

ConsoleLockGivenUp::ConsoleLockGivenUp() { release_while_waiting(nullptr, true); }
ConsoleLockGivenUp::~ConsoleLockGivenUp() { release_while_waiting(nullptr, false); }

}  // namespace quinvel::crt
