#pragma once

#include <cstdint>

#include "context/state/enum_table.h"

namespace vek::context {

/// A value of glClampColorARB.
enum class ColorClamp : uint8_t { Off, On, FixedOnly };
inline constexpr auto kColorClamps = MakeEnumTable<ColorClamp>(GL_FALSE, GL_TRUE, GL_FIXED_ONLY_ARB);

}  // namespace vek::context
