/*
 * Makes a context's back-end modules in two phases: the constructor builds the objects, and create
 * lets them make their resources.
 */
#include "gl/back_end_context.h"

#include "gl/buffer/buffer_back_end.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/pixel/pixel_modules.h"
#include "gl/texture/texture_back_end.h"

namespace vek::gl {

BackEndContext::BackEndContext(const context::ContextLinks& links)
    : links(links),
      framebuffers(std::make_unique<BackEndFramebufferState>(links)),
      buffers(std::make_unique<BufferBackEnd>(links)),
      textures(std::make_unique<TextureBackEnd>(links)),
      meta(std::make_unique<MetaModules>(links)),
      pixels(std::make_unique<PixelModules>(links)) {}

// Defined here because deleting the modules needs their complete types.
BackEndContext::~BackEndContext() = default;

void BackEndContext::create() {
  meta->create();
  pixels->create();
  textures->create();
  framebuffers->create();
  buffers->create();
}

void BackEndContext::destroy() {
  // Pixel and texture modules are torn down while meta still has its resources.
  pixels->destroy();
  textures->destroy();
  meta->destroy();
  framebuffers->destroy();
  buffers->destroy();
}

}  // namespace vek::gl
