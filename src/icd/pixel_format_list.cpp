/*
 * Numbers a display's configs as pixel formats and translates between configs and the system's
 * descriptors. The constructor lays out the window formats first and the off-screen ones behind
 * them; addGenericFormats later inserts the system's formats between the two. That insertion
 * raises the off-screen numbers, so a number taken before it may name another format afterwards,
 * while window format numbers hold. Two tables of field pairs drive the translation in both
 * directions, so a new row serves both.
 */
#include "icd/pixel_format_list.h"

#include <algorithm>

#include "config/application.h"
#include "platform/process.h"
#include "wp/wp_display.h"

namespace vek::icd {

using wp::ConfigList;
using wp::WpConfig;

namespace {

// Limits the configs before overlay copies are added: 1024 window configs with copies make 2048
// entries.
constexpr size_t kMostConfigs = 1024;

template <class Descriptor>
struct SizeField {
  uint8_t Descriptor::*field;
  int WpConfig::*attribute;
};

/// The two descriptors have these in common.
template <class D>
constexpr SizeField<D> kSizeFields[] = {
    {&D::cColorBits, &WpConfig::bufferSize},        {&D::cRedBits, &WpConfig::redSize},
    {&D::cRedShift, &WpConfig::redShift},           {&D::cGreenBits, &WpConfig::greenSize},
    {&D::cGreenShift, &WpConfig::greenShift},       {&D::cBlueBits, &WpConfig::blueSize},
    {&D::cBlueShift, &WpConfig::blueShift},         {&D::cAlphaBits, &WpConfig::alphaSize},
    {&D::cAlphaShift, &WpConfig::alphaShift},       {&D::cAccumBits, &WpConfig::accumSize},
    {&D::cAccumRedBits, &WpConfig::accumRedSize},   {&D::cAccumGreenBits, &WpConfig::accumGreenSize},
    {&D::cAccumBlueBits, &WpConfig::accumBlueSize}, {&D::cAccumAlphaBits, &WpConfig::accumAlphaSize},
    {&D::cDepthBits, &WpConfig::depthSize},         {&D::cStencilBits, &WpConfig::stencilSize},
};

// Plain yes-or-no attributes use bit 1. The two drawing targets share surfaceType, so each has its
// own bit there, and GenericConfig must combine them with OR.
constexpr struct {
  uint32_t flag;
  int WpConfig::*attribute;
  int bit;
} kFlagFields[] = {
    {PFD_DOUBLEBUFFER, &WpConfig::doubleBuffered, 1},
    {PFD_STEREO, &WpConfig::stereo, 1},
    {PFD_DRAW_TO_WINDOW, &WpConfig::surfaceType, WpConfig::kWindow},
    {PFD_DRAW_TO_BITMAP, &WpConfig::surfaceType, WpConfig::kBitmap},
    {PFD_SUPPORT_GDI, &WpConfig::gdiRenderable, 1},
    {PFD_SWAP_COPY, &WpConfig::swapByCopy, 1},
};

// Works for both descriptor types, since they share the names of the fields used here. Flags are
// added with OR, which relies on the initializer leaving dwFlags zero.
template <class Descriptor>
Descriptor Describe(const WpConfig& config) {
  Descriptor descriptor{.nSize = sizeof(Descriptor), .nVersion = 1};
  for (const auto& [flag, attribute, bit] : kFlagFields)
    if (config.*attribute & bit) descriptor.dwFlags |= flag;
  // A descriptor cannot tell of samples or floats, so ChoosePixelFormat must pass those formats by.
  if (config.samples == 0 && config.colorType != WpConfig::kFloatRgba) descriptor.dwFlags |= PFD_SUPPORT_OPENGL;
  if (!config.accelerated) descriptor.dwFlags |= PFD_GENERIC_FORMAT;
  descriptor.iPixelType = config.colorType == WpConfig::kColorIndex ? PFD_TYPE_COLORINDEX : PFD_TYPE_RGBA;
  for (const auto& [field, attribute] : kSizeFields<Descriptor>)
    descriptor.*field = static_cast<uint8_t>(config.*attribute);
  return descriptor;
}

// The reverse of Describe, for the system's own formats. With accelerated at 0, Describe marks the
// config as generic and Drawables::findOrCreate refuses it a surface.
WpConfig GenericConfig(const PIXELFORMATDESCRIPTOR& descriptor) {
  WpConfig config{.colorType = descriptor.iPixelType == PFD_TYPE_RGBA ? WpConfig::kRgba : WpConfig::kColorIndex,
                  .accelerated = 0};
  for (const auto& [flag, attribute, bit] : kFlagFields)
    if (descriptor.dwFlags & flag) config.*attribute |= bit;
  for (const auto& [field, attribute] : kSizeFields<PIXELFORMATDESCRIPTOR>) config.*attribute = descriptor.*field;
  return config;
}

// Picks the configs that get the lowest format numbers. Stencil, double buffering and the like are
// not compared, so several configs can qualify.
bool IsPreferredConfig(const WpConfig& c) {
  return c.colorType == WpConfig::kRgba && c.bufferSize == 32 && c.redSize == 8 && c.greenSize == 8 &&
         c.blueSize == 8 && c.alphaSize == 8 && c.depthSize == 24 && c.samples == 0;
}

}  // namespace

// With 2 preferred, 3 other window and 4 off-screen configs and overlay copies, the preferred are
// 1 to 2, their copies 3 to 4, the others 5 to 7, their copies 8 to 10 and the off-screen ones 11
// to 14; windowFormatCount_ is 10. Without copies the window formats end at 5.
PixelFormatList::PixelFormatList(wp::WpDisplay& display, bool overlayCopies) : display_(display) {
  WpConfig criteria = WpConfig::Criteria();
  criteria.redSize = criteria.greenSize = criteria.blueSize = 1;
  ConfigList configs = display.chooseConfigs(criteria);
  configs.resize(std::min(configs.size(), kMostConfigs));
  // Moves configs with an accumulation buffer forward and keeps the order otherwise. The grouping
  // below still applies, so they lead only within their own group.
  if (config::ApplicationId == config::Application::Alias && display.isYolt())
    std::stable_partition(configs.begin(), configs.end(),
                          [](const WpConfig* config) { return config->accumSize != 0; });

  ConfigList preferred, otherWindows, offscreen;
  for (const WpConfig* config : configs)
    (IsPreferredConfig(*config)                ? preferred
     : config->surfaceType & WpConfig::kWindow ? otherWindows
                                               : offscreen)
        .push_back(config);

  for (const ConfigList* group : {&preferred, &otherWindows}) {
    for (const WpConfig* config : *group) entries_.push_back({config});
    if (!overlayCopies) continue;
    // A copy is entered even when no overlay is found, with a null overlay, so the numbering does
    // not depend on what the device offers.
    for (const WpConfig* config : *group) entries_.push_back({config, findOverlayConfig(*config)});
  }
  // Must be taken before the off-screen entries are appended, since it is the count reported to
  // the system.
  windowFormatCount_ = count();
  for (const WpConfig* config : offscreen) entries_.push_back({config});
}

// The overlay has to agree with the main plane in surface type, depth, stencil, swap method and
// stereo. The first match is taken; null means no overlay.
const WpConfig* PixelFormatList::findOverlayConfig(const WpConfig& main) const {
  if (!display_.gdiDefault()) return nullptr;
  WpConfig criteria = WpConfig::Criteria();
  criteria.surfaceType = main.surfaceType;
  criteria.depthSize = main.depthSize;
  criteria.stencilSize = main.stencilSize;
  criteria.swapByCopy = main.swapByCopy;
  criteria.stereo = main.stereo;
  criteria.doubleBuffered = criteria.accelerated = criteria.transparent = criteria.level = 1;
  criteria.colorType = WpConfig::kColorIndex;
  criteria.redSize = 8;
  const ConfigList overlays = display_.chooseConfigs(criteria);
  return overlays.empty() ? nullptr : overlays.front();
}

void PixelFormatList::addGenericFormats(HDC dc) {
  if (hasGenericFormats_) return;
  const auto describe =
      platform::FindModuleFunction<decltype(DescribePixelFormat)>(platform::kRuntimeModule, "DescribePixelFormat");
  // A null descriptor asks the system for its highest format number. If the function is not found,
  // 0 keeps the loop from running.
  const int last = describe ? describe(dc, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr) : 0;
  std::vector<PixelFormatEntry> generic;
  // With 10 window formats and a highest number of 34, formats 11 to 34 are fetched and inserted
  // at index 10, and off-screen formats 11 to 14 become 35 to 38.
  for (int format = windowFormatCount_ + 1; format <= last; ++format) {
    PIXELFORMATDESCRIPTOR descriptor{};
    describe(dc, format, sizeof descriptor, &descriptor);
    // The entry keeps the address of the display's config, so the display must not move or free it
    // while the list lives.
    generic.push_back({&display_.addConfig(GenericConfig(descriptor))});
  }
  entries_.insert(entries_.begin() + windowFormatCount_, generic.begin(), generic.end());
  // Stays false when the system named no formats, so the next call asks again.
  hasGenericFormats_ = !generic.empty();
}

// Format 1 is entries_[0]; 0, negative numbers and count() + 1 give an entry with two null
// configs.
PixelFormatEntry PixelFormatList::entry(int format) const {
  return format >= 1 && format <= count() ? entries_[format - 1] : PixelFormatEntry{};
}

const WpConfig* PixelFormatList::config(int format, int layerPlane) const {
  return layerPlane == 0 ? entry(format).main : layerPlane == 1 ? entry(format).overlay : nullptr;
}

// Compares addresses, not contents, so `main` must be the display's own config. Without an overlay
// asked for, the plain entry is found before its copy.
int PixelFormatList::find(const WpConfig& main, bool withOverlay) const {
  for (int format = 1; format <= count(); ++format)
    if (entry(format).main == &main && (!withOverlay || entry(format).overlay)) return format;
  return 0;
}

// The entry must have a main config. The 1 in bReserved announces a single overlay plane and no
// underlay.
PIXELFORMATDESCRIPTOR DescribeFormat(const PixelFormatEntry& entry) {
  auto descriptor = Describe<PIXELFORMATDESCRIPTOR>(*entry.main);
  if (entry.overlay) {
    descriptor.bReserved = 1;
    descriptor.dwFlags |= PFD_SWAP_LAYER_BUFFERS;
  }
  return descriptor;
}

LAYERPLANEDESCRIPTOR DescribePlane(const WpConfig& config, int layerPlane) {
  auto descriptor = Describe<LAYERPLANEDESCRIPTOR>(config);
  descriptor.iLayerPlane = static_cast<uint8_t>(layerPlane);
  return descriptor;
}

}  // namespace vek::icd
