// The driver's own drawing between an application's draws changes nothing that the application sees, and the
// application's state does not reach into it.

#include "gl/scenes.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr GLuint kCopyTexture = 900, kTargetTexture = 901, kFramebuffer = 900;

using Bytes = std::vector<uint8_t>;

/// A read-back, an upload, a copy from the framebuffer, a clear of another framebuffer and a blit into it, in client
/// memory with the default store and pixel transfer. The texture of the active unit, the framebuffers and the pixel
/// buffers are bound again as they were. Feedback and selection leave no picture to copy.
void MetaOperations(const char* scene) {
  GLint framebuffer = 0, texture = 0, pack = 0, unpack = 0, mode = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
  glGetIntegerv(GL_RENDER_MODE, &mode);
  if (framebuffer != 0 || mode != GL_RENDER) return;
  glFinish();
  const uint64_t draws = vekHostCounter("draws");
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 4), glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (const GLenum name : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_UNPACK_ROW_LENGTH,
                            GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES, GL_UNPACK_SWAP_BYTES})
    glPixelStorei(name, 0);
  glPushAttrib(GL_PIXEL_MODE_BIT);
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  for (const GLenum name : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE}) glPixelTransferf(name, 1);
  for (const GLenum name : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) glPixelTransferf(name, 0);

  Bytes shown(4 * kSide * kSide);
  glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());

  // The upload, with every other row reversed, and then the copy puts the lower left quarter back.
  Bytes changed = shown;
  for (int y = 0; y < kSide; y += 2)
    std::reverse(changed.begin() + 4 * kSide * y, changed.begin() + 4 * kSide * (y + 1));
  glBindTexture(GL_TEXTURE_2D, kCopyTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, changed.data());
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSide / 2, kSide / 2);
  for (int y = 0; y < kSide / 2; ++y)
    std::copy_n(shown.begin() + 4 * kSide * y, 4 * kSide / 2, changed.begin() + 4 * kSide * y);
  Bytes copied(shown.size());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, copied.data());
  EXPECT_TRUE(copied == changed) << scene;

  glBindTexture(GL_TEXTURE_2D, kTargetTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, kFramebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, kTargetTexture, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, 0);
  GL_PROC(BlitFramebufferEXT)(0, 0, kSide, kSide, kSide, 0, 0, kSide, GL_COLOR_BUFFER_BIT, GL_NEAREST);

  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPopAttrib();
  glPopClientAttrib();
  glFinish();
  // The copy, the clear and the blit are drawn by the GPU.
  EXPECT_GE(vekHostCounter("draws"), draws + 3) << scene;
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, pack);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, unpack);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << scene;
}

class MetaIsolation : public GlTest {
 protected:
  MetaIsolation() { options.accum = true; }

  /// The scene's draw twice over, with the driver's own operations between them or not.
  Picture draw(const Scene& scene, bool interleaved) {
    const HGLRC own = wglCreateContext(dc);
    EXPECT_TRUE(wglMakeCurrent(dc, own)) << scene.name;
    ClearTo({}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (Offers(scene)) {
      if (scene.prepare) scene.prepare();
      scene.draw();
      if (interleaved) MetaOperations(scene.name);
      scene.draw();
      if (scene.conclude) scene.conclude();
    }
    Picture picture = ReadPicture(kSide, kSide);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << scene.name;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(own);
    return picture;
  }
};

TEST_F(MetaIsolation, EveryScenePicturesTheSameWithCopiesClearsAndReadBacksBetweenItsDraws) {
  for (const Scene& scene : Scenes()) {
    const Picture plain = draw(scene, false);
    EXPECT_EQ(draw(scene, true), plain) << scene.name;
  }
  wglMakeCurrent(dc, context);
}

}  // namespace
}  // namespace vek::test
