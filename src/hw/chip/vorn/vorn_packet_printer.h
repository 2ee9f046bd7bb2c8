#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek::vorn::pm4 {

/// One line for a packet, such as "REGISTERS 4E4C: 0000000A" or "BLIT 00000000 00100010 00400004".
std::string PrintPacket(std::span<const uint32_t> packet);

/// A line for each packet of a Vorn command stream, with its position.
std::string PrintStream(std::span<const uint32_t> stream);

}  // namespace vek::vorn::pm4
