/*
 * Keeps the modes of the hints, which start at GL_DONT_CARE, the initial value that OpenGL gives
 * them.
 */
#pragma once

#include "vek/gl.h"

namespace vek::gl {

struct HintGroup {
  GLenum perspectiveCorrection = GL_DONT_CARE;
  GLenum pointSmooth = GL_DONT_CARE;
  GLenum lineSmooth = GL_DONT_CARE;
  GLenum polygonSmooth = GL_DONT_CARE;
  GLenum fog = GL_DONT_CARE;
  GLenum generateMipmap = GL_DONT_CARE;
  GLenum textureCompression = GL_DONT_CARE;
  GLenum fragmentShaderDerivative = GL_DONT_CARE;
};

}  // namespace vek::gl
