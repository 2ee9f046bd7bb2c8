#pragma once

#include <cstddef>

namespace vek {

class DispatchTemplate;

/// Adds the capture table's entries of glBegin, glEnd, glArrayElement and the 26 vertex and attribute commands: each
/// records a token
/// of its call and then performs the call beneath the layer, so that it takes effect as without the cache. Returns
/// the number of pairs added.
size_t InstallCaptureEntries(DispatchTemplate& pairs);

}  // namespace vek
