// The older flavour of shader binary, which keeps its tables in ELF notes and is only made for Vorn chips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shader/binary/shader_binary.h"

namespace vek::device {

bool IsNotedBinary(std::span<const std::byte> binary);

/// Reads either flavour; nothing when anything in it points outside it.
std::optional<shader::ShaderContents> ParseProgramBinary(std::span<const std::byte> binary);

/// A noted fragment program as the register writes that the Vorn layer sends.
struct NotedFragmentLists {
  std::vector<uint32_t> stateList;
  std::vector<std::byte> code;
  uint32_t instructionCount = 0;  ///< 0 for the chips that do not place programs by it.
};

std::optional<NotedFragmentLists> BuildNotedFragmentLists(std::span<const std::byte> binary);

}  // namespace vek::device
