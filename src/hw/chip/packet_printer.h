#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek::pm4 {

/// One line for a packet with its header, such as "SET_CONTEXT_REG A200: 000497F6".
std::string PrintPacket(std::span<const uint32_t> packet);

/// A line for each packet of a Yolt command stream, with its position.
std::string PrintStream(std::span<const uint32_t> stream);

}  // namespace vek::pm4
