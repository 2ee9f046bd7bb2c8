#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "context/state/punt_key.h"
#include "device/state/sampler_state.h"
#include "gl/framebuffer/attachable_object.h"
#include "gl/texture/level_record.h"
#include "gl/texture/texture_parameters.h"
#include "gl/texture/tuning/adaptive_filter.h"

namespace vek::gl {

inline constexpr int kMaxTextureLevels = 16;
inline constexpr int kCubeFaceCount = 6;

struct ImageIndex {
  int face = 0;
  int level = 0;
};

/// Calls `read(first, end)` over pieces of the rows [0, rows) that together cover each row once, and returns when all
/// are done. The pieces may run on several threads at once.
using RowSharing = std::function<void(int32_t rows, const std::function<void(int32_t first, int32_t end)>& read)>;

/// A box of one image that a write of texels changed, and the contents stamp that the texture had before it.
struct RegionChange {
  uint64_t from = 0;
  ImageIndex index;
  TexelBox box;
};

/// A value pair that an application's behaviour keeps with a texture. A new pair makes the texture's sampling state
/// again, though none of the sampler words that the driver writes depends on it.
struct TextureHookPair {
  int32_t integer = 0;
  float value = 0;
  bool operator==(const TextureHookPair&) const = default;
};

/// How many of a target's width, height and depth count.
constexpr int DimensionsOf(shader::TextureTarget target) {
  return target == shader::TextureTarget::Texture1D ? 1 : target == shader::TextureTarget::Texture3D ? 3 : 2;
}

/// The size `levels` steps down a mipmap chain.
constexpr ImageExtent Minified(ImageExtent extent, int levels) {
  return {std::max(extent.width >> levels, 1), std::max(extent.height >> levels, 1),
          std::max(extent.depth >> levels, 1)};
}

/// A texture: its parameters, its images, and the one surface from which the GPU samples them.
///
/// Images start as system copies and move into the storage when it is next needed. Those that do not fit the storage,
/// such as the levels of an inconsistent chain, stay behind, so no image is ever lost. Every method needs a
/// `NamespaceSection`, and works through any context of the share group.
class TextureObject final : public AttachableObject, private device::SurfaceEvictor {
 public:
  static constexpr context::ObjectKind kKind = context::ObjectKind::Texture;

  explicit TextureObject(shader::TextureTarget target);

  shader::TextureTarget target() const { return target_; }
  int faceCount() const { return target_ == shader::TextureTarget::CubeMap ? kCubeFaceCount : 1; }

  const TextureParameters& parameters() const { return parameters_; }
  void setParameters(const context::ContextLinks& context, const TextureParameters& parameters);
  int baseLevel() const { return std::min(parameters_.baseLevel, kMaxTextureLevels - 1); }

  /// An undefined record for an image that was never specified. While a pbuffer stands in for the images, its faces
  /// and levels are the records.
  const LevelRecord& level(ImageIndex index) const;
  const LevelRecord& baseImage() const { return level({0, baseLevel()}); }
  /// Without the border.
  ImageExtent innerExtent(const LevelRecord& record) const;
  /// The border of each axis of an image of this target: none across the axes that it does not have.
  std::array<int32_t, 3> bordersOf(const LevelRecord& record) const;
  /// As the application gave it, also while a pbuffer stands in for it.
  ImageExtent baseExtent() const;

  /// An image without pixels gets undefined contents. False when memory runs out.
  bool defineLevel(const context::ContextLinks& context, ImageIndex index, TexFormat requested, int32_t border,
                   ConvertedImage image);
  /// `packed` holds the box in the level's format. False when memory runs out.
  bool updateLevel(const context::ContextLinks& context, ImageIndex index, const TexelBox& box, const uint8_t* packed);
  /// Whether a region of the level can be converted straight into its system copy, with no image in between.
  bool takesConvertedRows(ImageIndex index, const TexelBox& box) const;
  /// Converts the client's rows straight into the system copy. False when memory runs out or the rows cannot be
  /// converted.
  bool convertIntoLevel(const context::ContextLinks& context, ImageIndex index, const TexelBox& box,
                        const PixelPathState& state, PixelUse use, const SourceImage& source);
  /// The texels of a defined image. They may lie in the record, so they are good only until the texture changes. With
  /// `sharing`, an image that the GPU holds is read in pieces of rows that it hands out.
  std::optional<ConvertedImage> readLevel(const context::ContextLinks& context, ImageIndex index,
                                          const RowSharing& sharing = {});

  /// The boxes written since the contents had `stamp`, in order, where nothing but those writes changed the texels
  /// since: a copy kept under `stamp` needs only them read again. Empty otherwise.
  std::span<const RegionChange> changesSince(uint64_t stamp) const;
  /// The texels of a box of a defined image, its rows packed, as `readLevel` gives the whole. None for an image that
  /// cannot be read by the texel, or when memory runs out.
  std::optional<ConvertedImage> readRegion(const context::ContextLinks& context, ImageIndex index, const TexelBox& box);

  /// One layer of an image, for the GPU to write; `layer` is a slice. Null when the image cannot be in the storage as
  /// it is. Call `finishGpuWrite` afterwards.
  device::GpuSurfaceRef beginGpuWrite(const context::ContextLinks& context, ImageIndex index, int layer);
  void finishGpuWrite(const context::ContextLinks& context, ImageIndex index);

  /// Defines the levels above the base, of one face. False when memory runs out.
  bool generateMipmaps(const context::ContextLinks& context, int face);
  /// Undoes a recompression, as anything must that reads or changes part of an image.
  void restoreUncompressedLevels();

  /// Samples a pbuffer's colour buffer in place of the texture's own images; null gives it back.
  void setRenderedImage(const context::ContextLinks& context, device::GpuSurfaceRef surface);
  const device::GpuSurfaceRef& renderedImage() const { return renderedImage_; }
  void generateRenderedMipmaps(const context::ContextLinks& context);

  bool isComplete();
  /// The last level that a complete texture samples.
  int lastLevel() const { return lastLevel_; }
  /// `None` for an incomplete texture.
  context::BaseFormat baseFormat();
  /// Changes whenever the texels may have, for those who keep a copy, and is never the same for two textures, so that
  /// a copy kept by the texture's address cannot be taken for one of a later texture there. While a bound framebuffer
  /// or a pbuffer may draw into the images unseen, every call gives a new stamp.
  uint64_t contentStamp() {
    if (renderCount_ != 0 || renderedImage_) renewContentStamp();
    return contentStamp_;
  }

  /// Brings storage and sampler up to date. Null when the GPU cannot sample the texture; `fallbacks` then says why,
  /// unless it is simply incomplete.
  device::HwSamplerState* prepareForSampling(const context::ContextLinks& context);
  context::PuntKey fallbacks() const { return fallbacks_; }

  /// What the behaviours of applications have stored with the texture, in their two forms.
  const TextureHookPair& hookPair(size_t which) const { return hookPairs_[which]; }
  /// A pair that differs from the stored one makes the sampling state again; the same pair leaves it alone.
  void setHookPair(size_t which, TextureHookPair pair);

  /// A bound texture is never evicted.
  void addBinding() { ++bindCount_; }
  void removeBinding() { --bindCount_; }

  std::optional<TargetSurfaces> acquireRenderTarget(const context::ContextLinks& context,
                                                    const ImageSelector& image) override;
  std::array<int32_t, 6> componentBits(const ImageSelector& image) const override;
  void onAttached() override { ++attachCount_; }
  void onDetached() override;
  void beginRendering(const context::ContextLinks&) override { ++renderCount_; }
  void endRendering(const context::ContextLinks& context) override;
  void beginDepthRendering(const context::ContextLinks& context) override;
  void endDepthRendering(const context::ContextLinks& context) override;

 private:
  enum class State : uint8_t { Unchecked, Incomplete, Complete, Ready };

  LevelRecord& changeLevel(ImageIndex index);
  /// Calls `visit(ImageIndex, LevelRecord&)` for each defined image.
  template <class Visit>
  void forEachLevel(Visit visit);
  void noteNewContents(State atMost);
  /// Comes as a write begins, as well as when it ends: one that fails part of the way leaves some of its texels behind.
  void renewContentStamp();
  void describeRenderedLevels();
  /// What the GPU samples: the pbuffer's colour buffer while one is bound, else the storage.
  device::GpuSurface* sampledSurface() const { return renderedImage_ ? renderedImage_.get() : storage_.get(); }
  void followBaseImage(const context::ContextLinks& context, ImageIndex changed);
  bool checkComplete();
  bool checkChain(int face);
  bool breaksPowerOfTwoRules(const device::HwContext& hw) const;
  bool hasLodLimitsBetweenLevels() const;
  void chooseFallbacks(const context::ContextLinks& context);
  hw::SamplerParameterBlock samplerParameters() const;

  // texture_storage.cpp
  bool validateStorage(const context::ContextLinks& context, ImageIndex anchor, bool needsMipmaps);
  ImageExtent storedExtent(const LevelRecord& record) const;
  bool holds(const device::GpuSurface* storage, ImageIndex index) const;
  device::GpuSurfaceDesc describeStorage(device::HwContext& hw, ImageIndex anchor, bool mipmapped) const;
  bool replaceStorage(const context::ContextLinks& context, ImageIndex anchor, bool mipmapped);
  bool carryOver(const context::ContextLinks& context, ImageIndex index, device::GpuSurface& newStorage);
  void dropStorage();
  bool upload(const context::ContextLinks& context, ImageIndex index, const TexelBox& box);
  bool uploadLevel(const context::ContextLinks& context, ImageIndex index);
  /// After the box of the system copy changed: sends it to the storage now, or marks it to go with the next draw.
  void noteSystemCopyChange(const context::ContextLinks& context, ImageIndex index, const TexelBox& box);
  /// After a write of the box that began when the contents had the stamp `from`.
  void noteRegionChange(uint64_t from, ImageIndex index, const TexelBox& box);
  bool readStorage(device::HwContext& hw, ImageIndex index, ByteBuffer& texels, const RowSharing& sharing = {});
  bool moveOutOfStorage(device::HwContext& hw);
  uint64_t evict(device::HwContext& hw) override;
  void releaseStorage(const context::ContextLinks& context) override;

  // render_target.cpp
  device::GpuSurfaceRef acquireDepthTarget(const context::ContextLinks& context, ImageIndex index);
  void loadDepthTargets(const context::ContextLinks& context);
  void storeDepthTargets(const context::ContextLinks& context);

  // mipmaps.cpp
  bool drawMipmaps(const context::ContextLinks& context, ImageIndex base, int top);
  bool computeMipmaps(const context::ContextLinks& context, ImageIndex base, int top);
  void storeComputedLevels(const context::ContextLinks& context, ImageIndex base, int top);

  // tuning/texture_tuning.cpp
  void analyseBaseImage(const context::ContextLinks& context);
  void recompressLevels(const context::ContextLinks& context);

  const shader::TextureTarget target_;
  TextureParameters parameters_;
  std::array<std::unique_ptr<LevelRecord>, kCubeFaceCount * kMaxTextureLevels> levels_;
  State state_ = State::Unchecked;
  int lastLevel_ = 0;
  uint64_t contentStamp_ = 0;
  /// The stamp of the oldest change that the storage may not hold yet, or 0.
  uint64_t owedSince_ = 0;
  /// The latest writes of boxes, each from the stamp that the one before it left; the last left `regionsTo_`.
  std::vector<RegionChange> regionChanges_;
  uint64_t regionsTo_ = 0;

  Ref<device::EvictableGpuSurface> storage_;
  device::GpuSurfaceRef renderedImage_;
  /// Records of the pbuffer's images: they live in its surface, and none has a system copy.
  std::vector<LevelRecord> renderedLevels_;
  Ref<device::HwSamplerState> sampler_;
  AdaptiveFilterRecord adaptiveFilter_;
  context::PuntKey fallbacks_;
  std::array<TextureHookPair, 2> hookPairs_{};

  int bindCount_ = 0;
  int attachCount_ = 0;
  /// Points of bound framebuffers at which the texture is attached.
  int renderCount_ = 0;
  int depthRenderCount_ = 0;
  /// The storage has power-of-two sizes that the images lack.
  bool stretched_ = false;
  /// System copies stay after an upload, since the texture has been evicted before.
  bool keepsCopies_ = false;
  bool analysed_ = false;
  bool recompressed_ = false;
  /// Images were given since it was last decided whether to compress them, wherever their levels are now held.
  bool recompressionDue_ = false;
};

template <class Visit>
void TextureObject::forEachLevel(Visit visit) {
  for (int slot = 0; slot < faceCount() * kMaxTextureLevels; ++slot) {
    if (levels_[slot] && levels_[slot]->isDefined())
      visit(ImageIndex{slot / kMaxTextureLevels, slot % kMaxTextureLevels}, *levels_[slot]);
  }
}

/// One level and one layer of a storage. A layer is a cube face or a slice.
/// The stamp of the latest change of any texture's contents.
uint64_t LatestContentStamp();

device::GpuSurfaceRef GetStorageLevelView(device::HwContext& hw, device::GpuSurface& storage, int level, int layer);

}  // namespace vek::gl
