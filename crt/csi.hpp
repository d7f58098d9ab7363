// The parameters of a control sequence, "ESC [" then parameter bytes
// (0x30-0x3F), intermediates (0x20-0x2F) and a final byte (0x40-0x7E):
// read once here for everything that takes sequences apart, the key
// decoder and the output interpreter alike.
#pragma once

#include <cstdint>

namespace quinvel::crt {

// A parameter that was left out ("ESC [ ; 5 H" has its first one missing).
inline constexpr int csi_missing = -1;
inline constexpr int csi_max_params = 16;

struct CsiParams {
  int values[csi_max_params] = {};  // csi_missing where left out; capped at 65535
  int count = 0;                    // 0 for none at all, as in "ESC [ m"
  std::uint8_t leader = 0;          // a private marker ("<", "=", ">", "?") before them, or 0
  bool plain = true;                // digits and ";" only, once past the leader
};

// The bytes between "ESC [" and the final byte.
CsiParams csi_parse(const std::uint8_t* bytes, int len);

// Parameter `index`, or `fallback` when it is missing, zero or not given.
int csi_arg(const CsiParams& params, int index, int fallback);

// The parameter as given, 0 when it is missing or not given.
int csi_value(const CsiParams& params, int index);

}  // namespace quinvel::crt
