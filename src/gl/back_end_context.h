#pragma once

#include <memory>

#include "context/context_links.h"

namespace vek::gl {

/// The modules that do the work behind textures, buffers, framebuffers and the driver's own drawing.
struct BackEndContext {
  explicit BackEndContext(const context::ContextLinks& links);
  ~BackEndContext();

  /// Makes each module's resources, once every record of the context exists.
  void create();
  void destroy();

  const context::ContextLinks& links;
  std::unique_ptr<BackEndFramebufferState> framebuffers;
  std::unique_ptr<BufferBackEnd> buffers;
  std::unique_ptr<TextureBackEnd> textures;
  std::unique_ptr<MetaModules> meta;
  std::unique_ptr<PixelModules> pixels;
  /// Set by the behaviours of some applications when the device has more than one GPU.
  bool multiGpuSwitch = false;
};

}  // namespace vek::gl
