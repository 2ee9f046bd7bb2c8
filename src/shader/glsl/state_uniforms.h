#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vek::shader {

/// The tracked-state entry that fills a built-in uniform's first register; further columns follow it. The members of
/// the built-in structures lie in their registers as they do in the entries.
std::optional<uint32_t> FindStateUniform(std::string_view name);

}  // namespace vek::shader
