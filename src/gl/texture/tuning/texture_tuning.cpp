// The two treatments that a texture may get once, when it is first sampled.

#include "config/settings.h"
#include "context/context_links.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/tuning/image_analysis.h"

namespace vek::gl {

void TextureObject::analyseBaseImage(const context::ContextLinks& context) {
  const LevelRecord& base = baseImage();
  if (analysed_ || config::CurrentSettings.BrevikAI == 0 || base.texels.empty() || base.extent == ImageExtent{1, 1, 1})
    return;
  analysed_ = true;

  const context::WindowRect target = Framebuffers(context).draw().rect(*context.hw).value_or(context::WindowRect{});
  adaptiveFilter_.targetWidth = static_cast<uint32_t>(target.width);
  adaptiveFilter_.targetHeight = static_cast<uint32_t>(target.height);

  if (!adaptiveFilter_.analysesTexels) {
    const int32_t side = std::min(base.extent.width, base.extent.height);
    if (adaptiveFilter_.adaptive && side < 64) adaptiveFilter_.sizeClass = 2 + (side < 32) + (side < 16);
    return;
  }
  constexpr uint32_t kUnknownDetail = 255;
  adaptiveFilter_.detailLevel = kUnknownDetail;
  const auto decoded =
      IsCompressed(base.format) ? DecodeTexImage(base.format, base.extent, base.texels.data()) : std::nullopt;
  if (!decoded && base.format != TexFormat::Rgba8) return;

  const RgbaImage image = {decoded ? decoded->pixels : base.texels.data(), base.extent.width, base.extent.height};
  adaptiveFilter_.sizeClass = EstimateEdgeClass(image);
  if (lastLevel_ > baseLevel()) adaptiveFilter_.detailLevel = MeasureImageDetail(image);
}

/// All the sampled levels are compressed, or none; the base image of each face must pass the quality check, as the
/// faces of a cube map hold pictures of their own. The choice is made once for the images that the texture was given,
/// whether its levels wait in their system copies or the GPU already holds them, as levels that it drew from the base
/// image do.
void TextureObject::recompressLevels(const context::ContextLinks& context) {
  const LevelRecord& base = baseImage();
  const auto suits = [](int32_t side) { return side >= kBlockSide && std::has_single_bit<uint32_t>(side); };
  if (adaptiveFilter_.recompression == QualityCheck::Off || recompressed_ || !recompressionDue_ ||
      !parameters_.isMipmapped() || attachCount_ != 0)
    return;
  if ((base.format != TexFormat::Rgb8 && base.format != TexFormat::Rgba8) || base.border != 0) return;
  if (!suits(base.extent.width) || !suits(base.extent.height) || DimensionsOf(target_) != 2) return;
  recompressionDue_ = false;

  const TexFormat compressed = base.format == TexFormat::Rgb8 ? TexFormat::Dxt1 : TexFormat::Dxt5;
  struct Encoded {
    LevelRecord* record;
    ConvertedImage source, image;
  };
  std::vector<Encoded> encoded;
  for (int face = 0; face < faceCount(); ++face) {
    for (int number = baseLevel(); number <= lastLevel_; ++number) {
      std::optional<ConvertedImage> source = readLevel(context, {face, number});
      if (!source) return;
      auto image =
          ConvertTexImage({}, PixelUse::Plain, source->extent, {source->pixels, Describe(source->format).pixels},
                          compressed, number == baseLevel() ? adaptiveFilter_.recompression : QualityCheck::Off);
      if (!image || !image->pixels || image->format != compressed) return;
      encoded.push_back({&changeLevel({face, number}), std::move(*source), std::move(*image)});
    }
  }
  for (auto& [record, source, image] : encoded) {
    // A system copy is kept as it is; an image read from the GPU keeps the memory that it was read into.
    if (source.storage.empty())
      source = {record->format, record->extent, record->texels.data(), std::move(record->texels)};
    record->keptSource = std::move(source);
    recompressed_ = record->adopt(std::move(image));
  }
  // The blocks give other texels than the images did.
  renewContentStamp();
}

void TextureObject::restoreUncompressedLevels() {
  if (!std::exchange(recompressed_, false)) return;
  forEachLevel([](ImageIndex, LevelRecord& record) {
    if (record.keptSource && record.adopt(std::move(*record.keptSource))) record.keptSource.reset();
  });
  noteNewContents(State::Unchecked);
}

}  // namespace vek::gl
