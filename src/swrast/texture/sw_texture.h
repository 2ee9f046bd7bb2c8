#pragma once

#include <memory>
#include <optional>

#include "context/fwd.h"
#include "gl/texture/texture_object.h"
#include "swrast/shader/shader_state.h"
#include "swrast/texture/texel_copies.h"

namespace vek::swrast {

/// Samples a complete texture from copies of its images, each made when it is first needed and kept for later
/// operations while the texture stays as it is. It lives no longer than one operation, and inside a
/// `NamespaceSection`.
class SwTexture {
 public:
  SwTexture(const context::ContextLinks& context, gl::TextureObject& texture, float unitBias);

  /// The level of detail, counted from the base level and limited to the texture's range. Without gradients it is the
  /// bias alone, after `level` where the program names one.
  float levelOfDetail(const Vec4& coordinate, const std::optional<Gradients>& gradients, float bias,
                      float level = 0) const;
  Vec4 sample(const Vec4& coordinate, float lambda);
  /// Copies every image that is not copied yet.
  void loadImages();
  /// One texel, by its integer position and its level.
  Vec4 fetch(const std::array<int32_t, 4>& position);

 private:
  using Image = TexelCopy::Image;

  const Image& image(int face, int level);
  /// Reads again the boxes that the texture wrote since the copy's images were converted.
  void refreshStaleBoxes();
  bool refreshBox(Image& image, gl::ImageIndex index, const gl::TexelBox& box);
  std::optional<gl::ConvertedImage> readImage(gl::ImageIndex index);
  Vec4 texel(const Image& image, const std::array<int32_t, 3>& position, float reference) const;
  Vec4 sampleImage(const Image& image, const Vec4& coordinate, bool linear) const;
  Vec4 expand(const Vec4& stored) const;

  const context::ContextLinks& context_;
  gl::TextureObject& texture_;
  const gl::TextureParameters& parameters_;
  context::BaseFormat format_;
  /// Texels of perturbations for another unit's coordinates, which show as they stand.
  bool perturbations_;
  int dimensions_;
  float unitBias_;
  std::shared_ptr<TexelCopy> copy_;
};

}  // namespace vek::swrast
