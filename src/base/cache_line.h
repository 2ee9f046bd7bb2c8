#pragma once

#include <cstddef>

namespace vek {

/// What data that threads on separate processors write keeps between them, lest each write take the line from the
/// others and their reads of what lies beside it.
inline constexpr std::size_t kCacheLineBytes = 64;

}  // namespace vek
