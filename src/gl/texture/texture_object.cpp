#include "gl/texture/texture_object.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "config/settings.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "gl/framebuffer/framebuffer_state.h"

namespace vek::gl {

using context::ContextLinks;
using hw::HwMagFilter;
using hw::HwMinFilter;
using hw::HwWrap;
using hw::SamplerParameterBlock;
using shader::TextureTarget;

namespace {

bool IsPowerOfTwo(ImageExtent extent) {
  return std::has_single_bit<uint32_t>(extent.width) && std::has_single_bit<uint32_t>(extent.height) &&
         std::has_single_bit<uint32_t>(extent.depth);
}

bool Clamps(HwWrap wrap) {
  return wrap == HwWrap::ClampToEdge || wrap == HwWrap::Clamp || wrap == HwWrap::ClampToBorder;
}

/// A sample takes the border colour past the edge of a border wrap, and half a texel in where a filter that
/// weighs two texels clamps to the image itself.
bool ReachesBorderColor(HwWrap wrap, bool filters) {
  return wrap == HwWrap::ClampToBorder || wrap == HwWrap::MirrorClampToBorder ||
         (filters && (wrap == HwWrap::Clamp || wrap == HwWrap::MirrorClamp));
}

/// OpenGL magnifies where the level of detail, once limited, is not above c: 0.5 for a linear magnification of
/// nearest mipmaps, else 0. The units choose at 0 and before the limits. Where the limits leave only one of the two
/// filters, the unit is given that one for both.
void KeepTheFilterThatTheLimitsLeave(SamplerParameterBlock& block, float minLod, float maxLod) {
  if (block.magFilter > HwMagFilter::Linear || block.minFilter > HwMinFilter::LinearMipLinear) return;
  const bool nearestMipmaps =
      block.minFilter == HwMinFilter::NearestMipNearest || block.minFilter == HwMinFilter::NearestMipLinear;
  const float c = block.magFilter == HwMagFilter::Linear && nearestMipmaps ? 0.5f : 0.0f;
  if (maxLod <= c) {
    block.minFilter = block.magFilter == HwMagFilter::Linear ? HwMinFilter::Linear : HwMinFilter::Nearest;
  } else if (minLod > c) {
    const bool linear = block.minFilter == HwMinFilter::Linear || block.minFilter >= HwMinFilter::LinearMipNearest;
    block.magFilter = linear ? HwMagFilter::Linear : HwMagFilter::Nearest;
  }
}

/// Counted for all textures together.
std::atomic<uint64_t> gLastContentStamp = 0;

uint64_t NewContentStamp() { return gLastContentStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

uint64_t LatestContentStamp() { return gLastContentStamp.load(std::memory_order_relaxed); }

TextureObject::TextureObject(TextureTarget target)
    : target_(target),
      parameters_(DefaultTextureParameters(target)),
      contentStamp_(NewContentStamp()),
      adaptiveFilter_(DefaultAdaptiveFilter()) {}

void TextureObject::renewContentStamp() { contentStamp_ = NewContentStamp(); }

const LevelRecord& TextureObject::level(ImageIndex index) const {
  // Never destroyed, so that a thread still using a texture during exit can read it.
  static const auto* const undefined = new LevelRecord();
  if (renderedImage_) {
    const size_t slot = static_cast<size_t>(index.face) * kMaxTextureLevels + index.level;
    return slot < renderedLevels_.size() ? renderedLevels_[slot] : *undefined;
  }
  const auto& record = levels_[index.face * kMaxTextureLevels + index.level];
  return record ? *record : *undefined;
}

LevelRecord& TextureObject::changeLevel(ImageIndex index) {
  auto& record = levels_[index.face * kMaxTextureLevels + index.level];
  if (!record) record = std::make_unique<LevelRecord>();
  return *record;
}

std::array<int32_t, 3> TextureObject::bordersOf(const LevelRecord& record) const {
  const auto border = [&](int axis) { return axis < DimensionsOf(target_) ? record.border : 0; };
  return {border(0), border(1), border(2)};
}

ImageExtent TextureObject::innerExtent(const LevelRecord& record) const {
  const std::array<int32_t, 3> borders = bordersOf(record);
  return {record.extent.width - 2 * borders[0], record.extent.height - 2 * borders[1],
          record.extent.depth - 2 * borders[2]};
}

ImageExtent TextureObject::baseExtent() const {
  if (!renderedImage_) return baseImage().extent;
  return {static_cast<int32_t>(renderedImage_->width), static_cast<int32_t>(renderedImage_->height)};
}

void TextureObject::noteNewContents(State atMost) {
  if (state_ != State::Incomplete || atMost == State::Unchecked) state_ = std::min(state_, atMost);
  renewContentStamp();
  if (owedSince_ == 0) owedSince_ = contentStamp_;
}

void TextureObject::setParameters(const ContextLinks& context, const TextureParameters& parameters) {
  const bool rangeChanges =
      parameters.baseLevel != parameters_.baseLevel || parameters.maxLevel != parameters_.maxLevel;
  const bool startsGenerating = parameters.generateMipmap && !parameters_.generateMipmap;
  if (rangeChanges) restoreUncompressedLevels();
  parameters_ = parameters;
  state_ = State::Unchecked;
  // Applications count on getting mipmaps when they ask only after the image is there.
  for (int face = 0; startsGenerating && face < faceCount(); ++face) generateMipmaps(context, face);
}

void TextureObject::setHookPair(size_t which, TextureHookPair pair) {
  if (hookPairs_.at(which) == pair) return;
  hookPairs_[which] = pair;
  state_ = State::Unchecked;
}

void TextureObject::followBaseImage(const ContextLinks& context, ImageIndex changed) {
  if (changed.level == baseLevel() && parameters_.generateMipmap) generateMipmaps(context, changed.face);
}

bool TextureObject::defineLevel(const ContextLinks& context, ImageIndex index, TexFormat requested, int32_t border,
                                ConvertedImage image) {
  restoreUncompressedLevels();
  LevelRecord record{.border = border, .requestedFormat = requested};
  // An image defined again at its old size is copied into the old memory, whose pages are already in place.
  ByteBuffer& old = changeLevel(index).texels;
  if (image.pixels && image.storage.empty() && old.size() == image.size()) record.texels = std::move(old);
  if (!record.adopt(std::move(image))) {
    if (old.empty()) old = std::move(record.texels);
    return false;
  }
  changeLevel(index) = std::move(record);

  if (index.level == baseLevel()) analysed_ = false;
  recompressionDue_ = true;
  noteNewContents(State::Unchecked);
  followBaseImage(context, index);
  if (attachCount_ != 0) Framebuffers(context).refreshAttachmentsOf(*this);
  return true;
}

void TextureObject::setRenderedImage(const ContextLinks&, device::GpuSurfaceRef surface) {
  sampler_.reset();
  renderedImage_ = std::move(surface);
  describeRenderedLevels();
  noteNewContents(State::Unchecked);
}

/// Every face and level of the pbuffer's buffer is an image, in the buffer's own format, so that level queries,
/// read-backs and the software renderer see what the GPU samples.
void TextureObject::describeRenderedLevels() {
  renderedLevels_.clear();
  if (!renderedImage_) return;
  const std::optional<TexFormat> format = TexFormatOfSurface(renderedImage_->format);
  if (!format) return;
  renderedLevels_.resize(static_cast<size_t>(faceCount()) * kMaxTextureLevels);
  const ImageExtent extent{static_cast<int32_t>(renderedImage_->width), static_cast<int32_t>(renderedImage_->height)};
  const int levels = std::min(static_cast<int>(renderedImage_->levelCount), kMaxTextureLevels);
  for (int face = 0; face < faceCount(); ++face) {
    for (int number = 0; number < levels; ++number) {
      LevelRecord& record = renderedLevels_[face * kMaxTextureLevels + number];
      record.extent = Minified(extent, number);
      record.format = *format;
      record.requestedFormat = *format;
      record.resident = true;
    }
  }
}

/// Sets `lastLevel_` to the end of the chain.
bool TextureObject::checkChain(int face) {
  const LevelRecord& base = baseImage();
  const int top = parameters_.isMipmapped() ? std::min(parameters_.maxLevel, kMaxTextureLevels - 1) : baseLevel();
  for (int number = baseLevel(); number <= top; ++number) {
    const LevelRecord& record = level({face, number});
    const ImageExtent expected = Minified(innerExtent(base), number - baseLevel());
    if (!record.isDefined() || record.format != base.format || record.border != base.border ||
        innerExtent(record) != expected)
      return false;
    lastLevel_ = number;
    if (expected == ImageExtent{1, 1, 1}) break;
  }
  return top >= baseLevel();
}

bool TextureObject::checkComplete() {
  if (renderedImage_) {
    lastLevel_ = std::min(parameters_.maxLevel, static_cast<int32_t>(renderedImage_->levelCount) - 1);
    return true;
  }
  const ImageExtent base = baseImage().extent;
  if (target_ == TextureTarget::CubeMap && base.width != base.height) return false;
  for (int face = 0; face < faceCount(); ++face) {
    if (!checkChain(face)) return false;
  }
  return true;
}

bool TextureObject::isComplete() {
  if (state_ == State::Unchecked) state_ = checkComplete() ? State::Complete : State::Incomplete;
  return state_ != State::Incomplete;
}

context::BaseFormat TextureObject::baseFormat() {
  if (!isComplete()) return context::BaseFormat::None;
  if (!renderedImage_) return Describe(baseImage().format).base;
  const std::optional<PixelFormat> pixels = PixelFormatOfSurface(renderedImage_->format);
  return pixels && pixels->layout >= PixelLayout::Rgba ? context::BaseFormat::Rgba : context::BaseFormat::Rgb;
}

bool TextureObject::breaksPowerOfTwoRules(const device::HwContext& hw) const {
  const ImageExtent extent = baseImage().extent;
  if (IsPowerOfTwo(extent)) return false;
  // A unit that knows a volume's depth only as a power of two samples no other depth, however it wraps or filters.
  if (target_ == TextureTarget::Texture3D && !std::has_single_bit<uint32_t>(extent.depth) &&
      hw.caps().textureHolding.powerOfTwoDepths)
    return true;
  const hw::TextureCaps& caps = hw.caps().texture;
  const bool repeats = !std::all_of(parameters_.wrap.begin(), parameters_.wrap.begin() + DimensionsOf(target_), Clamps);
  return (repeats && !caps.anySizeWraps) || (parameters_.isMipmapped() && !caps.anySizeMipmaps);
}

/// A limit that is no whole number decides differently from its truncation only where it falls between two levels
/// that are sampled, or between magnification and minification.
bool TextureObject::hasLodLimitsBetweenLevels() const {
  const auto top = static_cast<float>(parameters_.isMipmapped() ? std::max(lastLevel_ - baseLevel(), 1) : 1);
  const auto between = [top](float lod) { return lod > 0 && lod < top && lod != std::floor(lod); };
  return between(parameters_.minLod) || between(parameters_.maxLod);
}

/// Also decides whether stretching the storage can stand in for the software renderer. A pbuffer's buffer is sampled
/// where it lies, so it is never stretched.
void TextureObject::chooseFallbacks(const ContextLinks& context) {
  const LevelRecord& base = baseImage();
  const bool unsupportedSize = breaksPowerOfTwoRules(*context.hw);
  const bool stretch = unsupportedSize && config::CurrentSettings.SimulateNPOT && attachCount_ == 0 &&
                       target_ != TextureTarget::Rectangle;
  if (!renderedImage_ && stretch != stretched_ && moveOutOfStorage(*context.hw)) stretched_ = stretch;

  const bool filters = parameters_.minFilter != HwMinFilter::Nearest || parameters_.magFilter != HwMagFilter::Nearest;
  fallbacks_.set(context::PuntBit::TextureBorder, base.border != 0);
  fallbacks_.set(context::PuntBit::TextureLodRange,
                 context.hw->caps().textureHolding.wholeLodLimits && hasLodLimitsBetweenLevels());
  fallbacks_.set(context::PuntBit::TextureNonPowerOfTwo, unsupportedSize && (renderedImage_ || !stretched_));
  // Depths that a comparison turns into passes and fails may be taken from the nearest texel; any others are filtered.
  const TexFormatInfo& stored = Describe(base.format);
  const uint32_t formatCaps = context.hw->caps().surface.format(stored.surface);
  const bool unfilteredDepth =
      stored.base == context::BaseFormat::Depth && !parameters_.compare && !(formatCaps & format_caps::kFilterable);
  // A unit that keeps no border colour for the format gives 0 wherever the border colour belongs.
  const bool reachesBorder = std::any_of(parameters_.wrap.begin(), parameters_.wrap.begin() + DimensionsOf(target_),
                                         [filters](HwWrap wrap) { return ReachesBorderColor(wrap, filters); });
  const bool losesBorder =
      reachesBorder && parameters_.borderColor != Vec4{} && !(formatCaps & format_caps::kBorderColor);
  const bool unfilterable =
      filters && ((IsFloatColorFormat(base.format) && !context.hw->caps().texture.floatFiltering) || unfilteredDepth);
  fallbacks_.set(context::PuntBit::TextureWideFormat, unfilterable || losesBorder);
  // A chip without sRGB targets has no sRGB decode in its texture units either; it would show the texels as stored.
  fallbacks_.set(context::PuntBit::TextureSrgb,
                 IsSrgbFormat(base.requestedFormat) &&
                     !device::QueryDeviceProperty(*context.hw, device::DeviceProperty::SrgbFramebuffer));
}

SamplerParameterBlock TextureObject::samplerParameters() const {
  // The hardware counts LOD limits from level 0, and would take a minimum to another level even without mipmapping.
  const auto base = static_cast<float>(baseLevel());
  SamplerParameterBlock block{.magFilter = parameters_.magFilter,
                              .minFilter = parameters_.minFilter,
                              .baseLevel = static_cast<uint32_t>(std::min(baseLevel(), lastLevel_)),
                              .maxLevel = static_cast<uint32_t>(lastLevel_),
                              .maxLod = base + parameters_.maxLod,
                              .lodBias = parameters_.lodBias,
                              .maxAnisotropy = parameters_.maxAnisotropy,
                              .srgb = !renderedImage_ && IsSrgbFormat(baseImage().requestedFormat)};
  KeepTheFilterThatTheLimitsLeave(block, parameters_.minLod, parameters_.maxLod);
  const bool mipmapped = block.minFilter >= HwMinFilter::NearestMipNearest;
  block.minLod = base + (mipmapped ? parameters_.minLod : std::min(parameters_.minLod, 0.5f));
  std::copy_n(parameters_.wrap.begin(), DimensionsOf(target_), block.wrap.begin());
  for (int k = 0; k < 4; ++k) block.borderColor[k] = parameters_.borderColor[k];
  TuneFiltering(adaptiveFilter_, block);
  return block;
}

device::HwSamplerState* TextureObject::prepareForSampling(const ContextLinks& context) {
  if (state_ == State::Ready) return sampler_.get();
  fallbacks_.clear();
  if (!isComplete()) return nullptr;

  if (!renderedImage_) {
    analyseBaseImage(context);
    // A change gives the compressed levels up for images of another format, and so another storage, which a context
    // that keeps the texture bound would not see until it binds it again: shared textures keep their own format.
    if (!context.names->isShared()) recompressLevels(context);
  }
  chooseFallbacks(context);
  if (!renderedImage_) {
    if (fallbacks_.any(context::PuntBit::TextureBorder)) return nullptr;
    if (!validateStorage(context, {0, baseLevel()}, lastLevel_ > 0)) {
      fallbacks_.set(context::PuntBit::TextureNotResident);
      return nullptr;
    }
  }

  // Other contexts may be emitting the sampler that they were last given, without the object lock: it stays as it
  // is, and they take this one when they bind the texture again.
  device::HwContext& hw = *context.hw;
  const device::GpuSurface& surface = renderedImage_ ? *renderedImage_ : *storage_;
  const auto sampler = MakeRef<device::HwSamplerState>(hw);
  sampler->priority = parameters_.priority;
  sampler->setParameters(hw, samplerParameters());
  sampler->bindTexture(hw, surface.resource.get(), &surface);
  // Packed here, under the object lock, so that the contexts that draw with the texture next only read the record.
  sampler->currentRecord(hw);
  sampler_ = sampler;
  state_ = State::Ready;
  return sampler_.get();
}

}  // namespace vek::gl
