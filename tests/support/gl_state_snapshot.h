#pragma once

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "vek/gl.h"

namespace vek::test {

/// The answer of glGetFloatv to every name that it answers, by the name: the context's own state, with none of the
/// objects' and none of the driver's free-memory counts, which move by themselves.
using GlStateSnapshot = std::vector<std::pair<GLenum, std::array<GLfloat, 64>>>;

GlStateSnapshot SnapshotGlState();

/// Names the first query whose answer differs from `expected`.
testing::AssertionResult GlStateIs(const GlStateSnapshot& expected);

}  // namespace vek::test
