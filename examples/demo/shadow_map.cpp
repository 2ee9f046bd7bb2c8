/*
 * Renders depths from the light into a texture that shaders then sample with a comparison. The
 * constructor ties the texture to a framebuffer object once, and render() fills it anew. The
 * texture is off its unit while it is drawn to and back on it afterwards, ready for the materials.
 */
#include "shadow_map.h"

#include "extensions.h"

namespace {

void BindToShadowUnit(GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + ShadowMap::kTextureUnit);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Other code binds its textures without choosing a unit, so unit 0 must be active again.
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

ShadowMap::ShadowMap() {
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kSize, kSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  // The default filter wants mipmaps, and without them the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glBindTexture(GL_TEXTURE_2D, 0);

  glGenFramebuffersEXT(1, &framebuffer_);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, texture_, 0);
  // There is no colour attachment, so colour reads and writes must be off for the framebuffer to
  // be complete.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE_EXT) throw std::runtime_error("the shadow map's framebuffer is incomplete");
}

void ShadowMap::render(const std::function<void()>& drawCasters) const {
  BindToShadowUnit(0);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
  // Saves the viewport and polygon offset, so the window's pass gets its own back.
  glPushAttrib(GL_VIEWPORT_BIT | GL_POLYGON_BIT);
  glViewport(0, 0, kSize, kSize);
  glClear(GL_DEPTH_BUFFER_BIT);
  // Without the offset a lit surface would shadow itself in stripes.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(4, 64);
  drawCasters();
  glPopAttrib();
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  BindToShadowUnit(texture_);
}
