/*
 * Queries the context for the enums of a table, in table order, so that a later snapshot can be
 * compared with an earlier one entry by entry.
 */
#include "support/gl_state_snapshot.h"

#include <algorithm>

namespace vek::test {
namespace {

constexpr GLenum kEnums[] = {
#define ENUM(name, value) static_cast<GLenum>(value),
#include "context/table/enums.def"
#undef ENUM
};

}  // namespace

GlStateSnapshot SnapshotGlState() {
  GlStateSnapshot state;
  for (const GLenum name : kEnums) {
    if (name >= GL_VBO_FREE_MEMORY_VEK && name <= GL_RENDERBUFFER_FREE_MEMORY_VEK) continue;
    // Zeroed, since a query fills only as many values as it has and the comparison covers all 64.
    std::array<GLfloat, 64> values = {};
    glGetFloatv(name, values.data());
    if (glGetError() == GL_NO_ERROR) state.emplace_back(name, values);
  }
  return state;
}

testing::AssertionResult GlStateIs(const GlStateSnapshot& expected) {
  const GlStateSnapshot state = SnapshotGlState();
  const auto [got, wanted] = std::ranges::mismatch(state, expected);
  if (got == state.end()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << testing::PrintToString(*got) << " for " << testing::PrintToString(*wanted);
}

}  // namespace vek::test
