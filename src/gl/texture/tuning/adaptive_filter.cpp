/*
 * Turns the settings into a per-texture record, then turns that record and a sampler's own state
 * into the numbers by which the GPU cuts back filtering. The record comes first; texture analysis
 * may then fill in its target size, class and detail before TuneFiltering reads it. A zeroed
 * tuning leaves a sampler without reduction, which is the start for samplers of low anisotropy.
 */
#include "gl/texture/tuning/adaptive_filter.h"

#include <algorithm>

#include "config/application.h"
#include "config/settings.h"

namespace vek::gl {

using hw::HwMinFilter;

namespace {

constexpr uint32_t kUnexaminedClass = 5;
constexpr float kLeastTunedAnisotropy = 3;

/// How far anisotropic filtering may be cut back, at full resolution.
struct Tuning {
  float reduction = 0;
  float limit = 0;
  float threshold = 0;
  float mipAdjust = 0;
};

constexpr Tuning kUnadaptedTuning = {0, 5, 0.15f, 0.15f};

Tuning TuningOfClass(uint32_t sizeClass, float anisotropy) {
  constexpr Tuning kByClass[] = {
      {0, 4, 0.15f, 0.15f}, {0, 5, 0.2f, 0.2f}, {8, 5, 0.25f, 0.25f}, {12, 7, 0.5f, 0.3f}, {12, 7, 0.5f, 0.4f}};
  // The bound equals the table's length, so class 5 can't index past its end and takes its
  // reduction from the anisotropy instead: 16 gives 8, 8 gives 12, 4 gives 0.
  if (sizeClass < kUnexaminedClass) return kByClass[sizeClass];
  return {anisotropy > 8 ? 8.0f : anisotropy > 4 ? 12.0f : 0.0f, 5, 0.25f, 0.25f};
}

}  // namespace

AdaptiveFilterRecord DefaultAdaptiveFilter() {
  const auto mode = config::CurrentSettings.BrevikAI;
  AdaptiveFilterRecord record;
  if (mode == 2) {
    record = {.adaptive = true, .analysesTexels = true, .recompression = QualityCheck::Moderate};
  } else if (mode == 1 && config::CurrentSettings.AdaptiveFiltering) {
    record = {.adaptive = true, .sizeClass = kUnexaminedClass};
  }
  if (config::ApplicationId == config::Application::GoogleEarth) record.recompression = QualityCheck::Off;
  // Comes after the application's exception, so this setting can turn recompression on again
  // there.
  if (mode != 0 && config::CurrentSettings.RecompressTextures)
    record.recompression = std::max(record.recompression, QualityCheck::Strict);
  return record;
}

void TuneFiltering(const AdaptiveFilterRecord& record, hw::SamplerParameterBlock& sampler) {
  const float resolution = std::min({record.targetWidth / 1600.0f, record.targetHeight / 1200.0f, 1.0f});
  // A negative bias strengthens the tuning by up to 16%, a positive one weakens it: an 800x600
  // target at bias -0.5 gives 0.5 x 1.1 = 0.55.
  const float strength = resolution * (1 + 0.2f * std::min(-sampler.lodBias, 0.8f));
  const bool anisotropic = sampler.maxAnisotropy > kLeastTunedAnisotropy;
  const bool blendsLevels =
      sampler.minFilter == HwMinFilter::NearestMipLinear || sampler.minFilter == HwMinFilter::LinearMipLinear;
  const float detail = blendsLevels ? static_cast<float>(record.detailLevel) : 0;

  Tuning tuning;
  float mipPerformance = blendsLevels ? 1.2f : 0;
  if (record.adaptive) {
    if (anisotropic) tuning = TuningOfClass(record.sizeClass, sampler.maxAnisotropy);
    mipPerformance = anisotropic ? detail : 0.7f * detail - 0.5f * static_cast<float>(4 - record.sizeClass);
  } else if (anisotropic) {
    const bool exact = sampler.minFilter == HwMinFilter::Nearest && sampler.magFilter == hw::HwMagFilter::Linear &&
                       sampler.lodBias == 0;
    if (!exact) tuning = kUnadaptedTuning;
    mipPerformance *= 1.5f;
  }

  sampler.anisotropyReduction = tuning.reduction * resolution;
  sampler.sharpening = std::min(tuning.mipAdjust * strength, 16 - sampler.lodBias);
  // A bias above 5 makes the strength negative, and converting a negative float to unsigned would
  // be undefined.
  sampler.anisotropyLimit = static_cast<uint32_t>(std::max(0.0f, tuning.limit * strength));
  sampler.anisotropyThreshold = tuning.threshold * strength;
  // Unadapted anisotropic samplers that blend levels reach 1.2 x 1.5 = 1.8, hence 0.6.
  sampler.mipPerformance = std::clamp(mipPerformance, 0.0f, 3.0f) / 3;
  sampler.modulation = strength;
  sampler.filterTuning = config::CurrentSettings.BrevikAI != 0;
}

}  // namespace vek::gl
