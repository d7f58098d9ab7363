#include "crt/sink.hpp"

#include <cstring>

namespace quinvel::crt {

void sink_put(Sink& sink, std::string_view bytes) {
  if (sink.counting) {
    sink.counted += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    std::size_t room = sizeof sink.bytes - sink.len;
    if (room == 0) {
      sink_flush(sink);
      continue;
    }
    std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(sink.bytes + sink.len, bytes.data(), n);
    sink.len += n;
    bytes.remove_prefix(n);
  }
}

void sink_flush(Sink& sink) {
  sink.clear_held = false;
  if (sink.len == 0) return;
  std::size_t len = sink.len;
  // Zeroed before drain runs, so a fatal signal during the write finds nothing to send twice.
  sink.len = 0;
  if (sink.drain != nullptr) sink.drain(sink.context, sink.bytes, len);
}

}  // namespace quinvel::crt
