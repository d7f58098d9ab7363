/*
 * Turns a sequence's parameter bytes into numbers in one pass: a leader comes off first, then
 * digits build up the current value and each semicolon opens the next one.
 */
#include "crt/csi.hpp"

namespace quinvel::crt {

CsiParams csi_parse(const std::uint8_t* bytes, int len) {
  CsiParams p;
  int i = 0;
  if (len > 0 && bytes[0] >= '<' && bytes[0] <= '?') p.leader = bytes[i++];
  if (i == len) return p;
  p.count = 1;
  p.values[0] = csi_missing;
  for (; i < len; ++i) {
    std::uint8_t b = bytes[i];
    int slot = p.count - 1;
    if (b >= '0' && b <= '9') {
      if (slot >= csi_max_params) continue;
      int& v = p.values[slot];
      if (v == csi_missing) v = 0;
      // No run of digits overflows: 6553 then 9 makes 65539, cut to 65535 just below, and past
      // 6553 a further digit gives 65535 outright.
      v = v > 6553 ? 65535 : v * 10 + (b - '0');
      if (v > 65535) v = 65535;
    } else if (b == ';') {
      if (p.count < csi_max_params) p.values[p.count] = csi_missing;
      ++p.count;
    } else {
      p.plain = false;  // a sub-parameter, a late marker or an intermediate
    }
  }
  if (p.count > csi_max_params) {
    p.count = csi_max_params;
    p.plain = false;
  }
  return p;
}

int csi_value(const CsiParams& p, int index) {
  if (index >= p.count || p.values[index] == csi_missing) return 0;
  return p.values[index];
}

int csi_arg(const CsiParams& p, int index, int fallback) {
  int v = csi_value(p, index);
  return v == 0 ? fallback : v;
}

}  // namespace quinvel::crt
