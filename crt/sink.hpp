// Bytes on their way to the terminal, gathered so that a screenful goes
// out in few writes.
#pragma once

#include <cstddef>
#include <string_view>

namespace quinvel::crt {

// drain() takes the bytes when the buffer is full or flushed.
// The buffer comes last, so that a sink that only counts touches none of it.
struct Sink {
  std::size_t len = 0;
  // A sink that only counts what it is given, for an order tried: its
  // buffer is never touched.
  bool counting = false;
  std::size_t counted = 0;
  // A clear of the screen still held here, from clear_from to clear_to,
  // with nothing put after it: no other writer can see it, and a clear
  // that follows takes its place.
  bool clear_held = false;
  std::size_t clear_from = 0;
  std::size_t clear_to = 0;
  void (*drain)(void* context, const char* bytes, std::size_t len) = nullptr;
  void* context = nullptr;
  char bytes[16384];
};

void sink_put(Sink& sink, std::string_view bytes);
void sink_flush(Sink& sink);

}  // namespace quinvel::crt
