#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "base/vec4.h"
#include "gl/texture/level_record.h"

namespace vek::gl {
class TextureObject;
}  // namespace vek::gl

namespace vek::swrast {

/// A texture's images as floats in RGBA order, each converted when an operation first needs it. It holds while the
/// texture's contents stamp stays what it was when the copy was begun, or was brought up to, apart from the boxes that
/// are still to be read again.
struct TexelCopy {
  struct Image {
    /// Without the border, which the texels do include.
    std::array<int32_t, 3> size{};
    int32_t border = 0;
    std::vector<Vec4> texels;
  };

  /// A box of a converted image that the texture has changed since.
  struct StaleBox {
    size_t image;
    gl::TexelBox box;
  };

  TexelCopy(uint64_t stamp, size_t imageCount) : stamp(stamp), images(imageCount) {}
  size_t bytes() const;

  uint64_t stamp;
  /// By face, then level.
  std::vector<std::optional<Image>> images;
  /// To be read again before the copy is sampled.
  std::vector<StaleBox> stale;
  /// An image could not be read. The copy serves the operation that began it, and no later one.
  bool failed = false;
};

/// The copies of the textures that a context's operations sampled, kept from one operation to the next: most draws
/// sample textures that have not changed since the draw before. Past a budget of memory or of copies, those that were
/// used least recently go first. Only the context's own operations use it, each inside a `NamespaceSection`.
class TexelCopies {
 public:
  /// The copy of the texture's images as they are now: the kept one, unless the texture has changed since it was
  /// begun. Where only boxes of images were written since, the kept one lists them as stale: a small write into a
  /// large image costs the box, not the image.
  std::shared_ptr<TexelCopy> of(gl::TextureObject& texture);

 private:
  struct Kept {
    /// Only compared, never followed: the texture may be gone, and a later one may have its address, but not its stamp.
    const gl::TextureObject* texture = nullptr;
    std::shared_ptr<TexelCopy> copy;
    uint64_t lastUse = 0;
  };

  /// Brings the copy to `stamp` by marking what was written since as stale. False where more than that changed, or
  /// where an operation still holds the copy as it was.
  static bool markWrites(gl::TextureObject& texture, Kept& kept, uint64_t stamp);
  /// Lets go of the least recently used copies that no operation holds, until the rest fit the budget.
  void trim();

  std::vector<Kept> kept_;
  uint64_t uses_ = 0;
};

}  // namespace vek::swrast
