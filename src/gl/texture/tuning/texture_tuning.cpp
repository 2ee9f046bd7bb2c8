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
/// faces of a cube map hold pictures of their own.
void TextureObject::recompressLevels() {
  const LevelRecord& base = baseImage();
  const auto suits = [](int32_t side) { return side >= kBlockSide && std::has_single_bit<uint32_t>(side); };
  if (adaptiveFilter_.recompression == QualityCheck::Off || recompressed_ || storage_ || !parameters_.isMipmapped())
    return;
  if ((base.format != TexFormat::Rgb8 && base.format != TexFormat::Rgba8) || base.border != 0) return;
  if (!suits(base.extent.width) || !suits(base.extent.height) || DimensionsOf(target_) != 2) return;

  const TexFormat compressed = base.format == TexFormat::Rgb8 ? TexFormat::Dxt1 : TexFormat::Dxt5;
  std::vector<std::pair<LevelRecord*, ConvertedImage>> encoded;
  for (int face = 0; face < faceCount(); ++face) {
    for (int number = baseLevel(); number <= lastLevel_; ++number) {
      LevelRecord& record = changeLevel({face, number});
      auto image =
          ConvertTexImage({}, PixelUse::Plain, record.extent, {record.texels.data(), Describe(record.format).pixels},
                          compressed, number == baseLevel() ? adaptiveFilter_.recompression : QualityCheck::Off);
      if (!image || !image->pixels || image->format != compressed) return;
      encoded.emplace_back(&record, std::move(*image));
    }
  }
  for (auto& [record, image] : encoded) {
    record->keptSource =
        ConvertedImage{record->format, record->extent, record->texels.data(), std::move(record->texels)};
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
