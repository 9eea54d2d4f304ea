// Medium flows: which kind of input medium feeds the parts and which kind of output medium takes
// them, as a name ("TubeIn-to-TapeOut") and as a code (input kind in the low 16 bits, output kind
// in the high 16 bits). Used by the flow option and the machine build. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

enum ZIO_KIND : std::uint32_t {
  ZIO_IN_TRAY = 0x1,
  ZIO_IN_TAPE = 0x2,
  ZIO_IN_TUBE = 0x4,
  ZIO_OUT_TRAY = 0x10000,
  ZIO_OUT_TAPE = 0x20000,
  ZIO_OUT_TUBE = 0x40000,
};

// "<input>-to-<output>" of a code; "Tray-to-Tray" unless both halves are exactly one known kind.
std::string zio_flow_name(std::uint32_t code);
// The code of a name; the last "-to-" divides it, and an unknown half takes the tray of its side.
// A text without "-to-" gives the codes of the kinds it names on either side, or 0.
std::uint32_t zio_flow_code(const std::string& name);
