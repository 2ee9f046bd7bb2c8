/*
 * Forwards gradient noise to `il::NoiseVector`, so both give the same values.
 */
#include "il/noise.h"

#include "swrast/shader/sw_arithmetic.h"

namespace vek::swrast {

Vec4 SwNoiseVector(unsigned dimensions, Vec4 position) { return il::NoiseVector(dimensions, position); }

}  // namespace vek::swrast
