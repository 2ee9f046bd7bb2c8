#pragma once

#include <optional>
#include <vector>

#include "context/state/attribute.h"
#include "gl/state/punt/software_renderer.h"

namespace vek::swrast {

struct SwPathRecord;

/// An input register of the vertex program, and the attributes that feed it.
struct VertexInputEntry {
  uint32_t inputRegister = 0;
  context::AttributeMask attributes = 0;
};

/// The inputs of the vertex program in use. In GL_SELECT only the position's input is kept: a hit needs nothing but
/// where the position lands, and the other inputs read 0.
std::vector<VertexInputEntry> SwBindVertexProgram(const context::ContextLinks& context);

/// Runs the application's vertex program in use on a raster position, its other inputs taken from the current values.
/// The colour is the current one where the program writes none; in GL_SELECT the program gives only the position.
std::optional<gl::ShadedRasterPos> SwTransformRasterPos(SwPathRecord& path, const Vec4& objectPosition);

}  // namespace vek::swrast
