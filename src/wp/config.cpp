#include "wp/config.h"

#include <algorithm>
#include <optional>

#include "config/settings.h"

namespace vek::wp {
namespace {

using Attribute = int WpConfig::*;

/// Attributes that must be at least what is asked. Their surplus makes one digit of a config's score.
struct ScoreDigit {
  uint64_t radix;
  Attribute attributes[4];
};

/// Most significant first. A digit may exceed its radix.
constexpr ScoreDigit kDigits[] = {
    {129, {&WpConfig::redSize, &WpConfig::greenSize, &WpConfig::blueSize, &WpConfig::alphaSize}},
    {129, {&WpConfig::accumRedSize, &WpConfig::accumGreenSize, &WpConfig::accumBlueSize, &WpConfig::accumAlphaSize}},
    {129, {&WpConfig::bufferSize}},
    {129, {&WpConfig::accumSize}},
    {2, {&WpConfig::sampleBuffers}},
    {17, {&WpConfig::samples}},
    {33, {&WpConfig::depthSize}},
    {33, {&WpConfig::stencilSize}},
};

/// The config's number is the last digit, and has this much room.
constexpr uint64_t kNumberRadix = 9 * 513;

/// Attributes that must be just what is asked.
constexpr Attribute kExact[] = {
    &WpConfig::colorType,   &WpConfig::redShift,         &WpConfig::greenShift,        &WpConfig::blueShift,
    &WpConfig::alphaShift,  &WpConfig::doubleBuffered,   &WpConfig::swapByCopy,        &WpConfig::stereo,
    &WpConfig::level,       &WpConfig::transparent,      &WpConfig::gdiRenderable,     &WpConfig::accelerated,
    &WpConfig::srgbCapable, &WpConfig::bindToTextureRgb, &WpConfig::bindToTextureRgba,
};

struct ConfigCandidate {
  const WpConfig* config;
  uint64_t score;
};

/// Lower is better; nothing for a config that does not meet the criteria.
std::optional<uint64_t> ScoreConfig(const WpConfig& criteria, const WpConfig& config) {
  if ((config.surfaceType & criteria.surfaceType) != criteria.surfaceType) return std::nullopt;
  for (const Attribute attribute : kExact)
    if (criteria.*attribute != WpConfig::kDontCare && criteria.*attribute != config.*attribute) return std::nullopt;

  uint64_t score = 0;
  for (const ScoreDigit& digit : kDigits) {
    score *= digit.radix;
    for (const Attribute attribute : digit.attributes) {
      if (!attribute || criteria.*attribute == WpConfig::kDontCare) continue;
      const int64_t asked = criteria.*attribute;
      if (asked == WpConfig::kAbsent ? config.*attribute > 0 : config.*attribute < asked) return std::nullopt;
      score += static_cast<uint64_t>(config.*attribute - asked);
    }
  }
  return score * kNumberRadix + static_cast<uint64_t>(config.number);
}

/// Not stable, and not to be replaced: the order that it gives equal scores fixes the pixel formats' numbers.
void SortConfigCandidates(std::span<ConfigCandidate> range) {
  while (range.size() >= 2) {
    size_t larger = range.size();
    for (size_t i = 1; i < larger;) {
      if (range[i].score > range[0].score) {
        std::swap(range[i], range[--larger]);
      } else {
        ++i;
      }
    }
    std::swap(range[0], range[larger - 1]);
    SortConfigCandidates(range.first(larger - 1));
    range = range.subspan(larger);
  }
}

/// The largest count that windows can be forced to, up to `scale`.
int ForcedSampleCount(uint32_t scale) {
  for (const uint32_t count : {8u, 6u, 4u, 2u})
    if (count <= scale) return static_cast<int>(count);
  return 1;
}

}  // namespace

WpConfig WpConfig::Criteria() {
  WpConfig criteria;
  for (const Attribute attribute : kExact) criteria.*attribute = kDontCare;
  criteria.level = 0;
  return criteria;
}

bool WpConfig::hasSameFormats(const WpConfig& other) const {
  return colorType == other.colorType && colorFormat == other.colorFormat && depthFormat == other.depthFormat &&
         accumFormat == other.accumFormat && accelerated == other.accelerated;
}

ConfigList RankConfigs(std::span<const WpConfig* const> candidates, const WpConfig& criteria) {
  std::vector<ConfigCandidate> scored;
  for (const WpConfig* config : candidates)
    if (const auto score = ScoreConfig(criteria, *config)) scored.push_back({config, *score});
  SortConfigCandidates(scored);

  ConfigList ranked;
  for (const ConfigCandidate& candidate : scored) ranked.push_back(candidate.config);
  return ranked;
}

context::VisualRecord ConfigToVisual(const WpConfig& config) {
  const config::SettingsRecord& settings = config::LiveSettings;
  const bool mainPlane = config.level == 0;
  // The software renderer draws one sample to a pixel, so it is given no samples that it would leave unwritten.
  const bool forced = mainPlane && !settings.pickSoftwareICD && settings.FullSceneAAMode == config::kAntiAliasForced;
  context::VisualRecord visual{
      .doubleBuffered = config.doubleBuffered != 0,
      .swapByCopy = config.swapByCopy != 0,
      .stereo = config.stereo != 0,
      .redBits = config.redSize,
      .greenBits = config.greenSize,
      .blueBits = config.blueSize,
      .alphaBits = config.alphaSize,
      .accumRedBits = config.accumRedSize,
      .accumGreenBits = config.accumGreenSize,
      .accumBlueBits = config.accumBlueSize,
      .accumAlphaBits = config.accumAlphaSize,
      .depthBits = config.depthSize,
      .stencilBits = config.stencilSize,
      .level = config.level,
      .samples =
          mainPlane && config.sampleBuffers && settings.FullSceneAAMode != config::kAntiAliasOff ? config.samples : 1,
      .hasSampleBuffer = config.sampleBuffers != 0,
      .forcedSamples = forced ? ForcedSampleCount(settings.OGLFullSceneAAScale) : 1,
      .colorFormat = config.colorFormat,
      .depthFormat = config.depthFormat,
      .accumFormat = config.accumFormat,
      .srgbCapable = config.srgbCapable != 0,
  };
  if (visual.samples > 1 || visual.forcedSamples > 1) {
    visual.adaptiveAlphaTested = settings.ASTT;
    visual.adaptiveBlended = settings.ASBT;
    visual.adaptiveDivisor = settings.ASD;
  }
  return visual;
}

}  // namespace vek::wp
