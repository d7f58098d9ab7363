// The console's lock, and what a fork does to it and to the console.
#include <pthread.h>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

pthread_mutex_t console_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// How deep the thread that holds the console's lock holds it, and how deep
// it is in operations: only that thread reads or changes them.
int held = 0;

// The changes of the group, counted, for the threads that wait for one.
// Taken only with the console's lock held or given up, never the other
// way round.
pthread_mutex_t change_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t change_seen = PTHREAD_COND_INITIALIZER;
unsigned long changes = 0;

// A fork waits until no thread is inside the console, so that the child's
// copy of the lock is free; the child's is made anew, its owner gone, and
// the child is marked as not the process that attached. The parent trusts
// nothing the terminal shows any more: the child may write on it.
void lock_for_fork() { pthread_mutex_lock(&console_mutex); }
void unlock_after_fork() {
  if (console.attached) out_forget_terminal(console.output);
  pthread_mutex_unlock(&console_mutex);
}
// A group of a thread the child has not is given up unsent: the parent
// sends it.
void renew_in_child() {
  pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  console_mutex = fresh;
  pthread_mutex_t fresh_change = PTHREAD_MUTEX_INITIALIZER;
  change_mutex = fresh_change;
  pthread_cond_t fresh_seen = PTHREAD_COND_INITIALIZER;
  change_seen = fresh_seen;
  if (console.group_depth > 0 && !pthread_equal(console.group_owner, pthread_self())) {
    console.group_depth = 0;
    out_give_up_group(console.output);
  }
  forked.store(true);
  forget_thread_id();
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

namespace {

// The holder's depths, given up with the lock and taken back with it.
struct Depths {
  int held;
  int turns;
};

Depths give_up_lock(int times) {
  Depths kept{held, console.turns};
  held -= times;
  if (held == 0) console.turns = 0;
  for (int i = 0; i < times; ++i) pthread_mutex_unlock(&console_mutex);
  return kept;
}

void take_lock_again(const Depths& kept, int times) {
  for (int i = 0; i < times; ++i) pthread_mutex_lock(&console_mutex);
  held = kept.held;
  console.turns = kept.turns;
}

}  // namespace

// READKEY is no operation of the Turn kind: the thread gives up no turns.
void release_while_waiting(void*, bool waiting) {
  if (waiting) {
    --held;
    pthread_mutex_unlock(&console_mutex);
  } else {
    pthread_mutex_lock(&console_mutex);
    ++held;
  }
}

void group_changed() {
  pthread_mutex_lock(&change_mutex);
  ++changes;
  pthread_cond_broadcast(&change_seen);
  pthread_mutex_unlock(&change_mutex);
}

// The count is read before the console's lock is given up, so that a
// change made in between is not missed.
void wait_for_group_change() {
  pthread_mutex_lock(&change_mutex);
  unsigned long seen = changes;
  pthread_mutex_unlock(&change_mutex);
  int times = held;
  Depths kept = give_up_lock(times);
  pthread_mutex_lock(&change_mutex);
  while (changes == seen) pthread_cond_wait(&change_seen, &change_mutex);
  pthread_mutex_unlock(&change_mutex);
  take_lock_again(kept, times);
}

bool lock_held_once() { return held == 1; }

// Given up, the lock takes this thread's operations with it: another
// thread's first operation meanwhile is a first one.
ConsoleLockGivenUp::ConsoleLockGivenUp() : turns(console.turns) {
  console.turns = 0;
  release_while_waiting(nullptr, true);
}

ConsoleLockGivenUp::~ConsoleLockGivenUp() {
  release_while_waiting(nullptr, false);
  console.turns = turns;
}

}  // namespace quinvel::crt
