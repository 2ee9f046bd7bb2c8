#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "icd/icd.h"
#include "icd/wgl/wgl_extensions.h"
#include "platform/process.h"
#include "wp/wp_display.h"

namespace vek::icd {

using wp::WpConfig;

namespace {

/// How a WGL attribute is read from a format, and what asking for a value of it means.
enum class Rule {
  Size,       ///< The member; asked for as it is.
  Flag,       ///< The member; asked for as 0 or 1.
  Truth,      ///< The member; asked for as zero or anything else.
  Reported,   ///< The member; cannot be asked for.
  Surface,    ///< One bit of the surface type.
  Coded,      ///< The member, through `kCodes`.
  Never,      ///< A flag that no format has.
  Always,     ///< A flag that every format has.
  NoneOf,     ///< A count that is 0 in every format.
  Zero,       ///< Always 0; cannot be asked for.
  Overlays,   ///< How many overlays the format has.
  HasLayers,  ///< The same, but cannot be asked for.
  FormatCount,
};
using enum Rule;

struct Attribute {
  int token;
  Rule rule;
  int WpConfig::*member = nullptr;
  int bit = 0;
};

constexpr Attribute kAttributes[] = {
    {WGL_NUMBER_PIXEL_FORMATS_ARB, FormatCount},
    {WGL_DRAW_TO_WINDOW_ARB, Surface, &WpConfig::surfaceType, WpConfig::kWindow},
    {WGL_DRAW_TO_BITMAP_ARB, Surface, &WpConfig::surfaceType, WpConfig::kBitmap},
    {WGL_DRAW_TO_PBUFFER_ARB, Surface, &WpConfig::surfaceType, WpConfig::kPbuffer},
    {WGL_ACCELERATION_ARB, Coded, &WpConfig::accelerated},
    {WGL_SWAP_METHOD_ARB, Coded, &WpConfig::swapByCopy},
    {WGL_PIXEL_TYPE_ARB, Coded, &WpConfig::colorType},
    {WGL_NEED_PALETTE_ARB, Never},
    {WGL_NEED_SYSTEM_PALETTE_ARB, Never},
    {WGL_SHARE_DEPTH_ARB, Never},
    {WGL_SHARE_STENCIL_ARB, Never},
    {WGL_SHARE_ACCUM_ARB, Never},
    {WGL_SUPPORT_OPENGL_ARB, Always},
    {WGL_AUX_BUFFERS_ARB, NoneOf},
    {WGL_NUMBER_UNDERLAYS_ARB, NoneOf},
    {WGL_NUMBER_OVERLAYS_ARB, Overlays},
    {WGL_SWAP_LAYER_BUFFERS_ARB, HasLayers},
    {WGL_TRANSPARENT_ARB, HasLayers},
    {WGL_TRANSPARENT_ALPHA_VALUE_ARB, Zero},
    {WGL_TRANSPARENT_INDEX_VALUE_ARB, Zero},
    {WGL_TRANSPARENT_RED_VALUE_ARB, Reported, &WpConfig::transparentRed},
    {WGL_TRANSPARENT_GREEN_VALUE_ARB, Reported, &WpConfig::transparentGreen},
    {WGL_TRANSPARENT_BLUE_VALUE_ARB, Reported, &WpConfig::transparentBlue},
    {WGL_SUPPORT_GDI_ARB, Flag, &WpConfig::gdiRenderable},
    {WGL_DOUBLE_BUFFER_ARB, Flag, &WpConfig::doubleBuffered},
    {WGL_STEREO_ARB, Flag, &WpConfig::stereo},
    {WGL_COLOR_BITS_ARB, Size, &WpConfig::bufferSize},
    {WGL_RED_BITS_ARB, Size, &WpConfig::redSize},
    {WGL_GREEN_BITS_ARB, Size, &WpConfig::greenSize},
    {WGL_BLUE_BITS_ARB, Size, &WpConfig::blueSize},
    {WGL_ALPHA_BITS_ARB, Size, &WpConfig::alphaSize},
    {WGL_RED_SHIFT_ARB, Reported, &WpConfig::redShift},
    {WGL_GREEN_SHIFT_ARB, Reported, &WpConfig::greenShift},
    {WGL_BLUE_SHIFT_ARB, Reported, &WpConfig::blueShift},
    {WGL_ALPHA_SHIFT_ARB, Reported, &WpConfig::alphaShift},
    {WGL_ACCUM_BITS_ARB, Size, &WpConfig::accumSize},
    {WGL_ACCUM_RED_BITS_ARB, Size, &WpConfig::accumRedSize},
    {WGL_ACCUM_GREEN_BITS_ARB, Size, &WpConfig::accumGreenSize},
    {WGL_ACCUM_BLUE_BITS_ARB, Size, &WpConfig::accumBlueSize},
    {WGL_ACCUM_ALPHA_BITS_ARB, Size, &WpConfig::accumAlphaSize},
    {WGL_DEPTH_BITS_ARB, Size, &WpConfig::depthSize},
    {WGL_STENCIL_BITS_ARB, Size, &WpConfig::stencilSize},
    {WGL_MAX_PBUFFER_PIXELS_ARB, Reported, &WpConfig::maxPbufferPixels},
    {WGL_MAX_PBUFFER_WIDTH_ARB, Reported, &WpConfig::maxPbufferWidth},
    {WGL_MAX_PBUFFER_HEIGHT_ARB, Reported, &WpConfig::maxPbufferHeight},
    {WGL_SAMPLE_BUFFERS_ARB, Size, &WpConfig::sampleBuffers},
    {WGL_SAMPLES_ARB, Size, &WpConfig::samples},
    {WGL_BIND_TO_TEXTURE_RGB_ARB, Size, &WpConfig::bindToTextureRgb},
    {WGL_BIND_TO_TEXTURE_RGBA_ARB, Size, &WpConfig::bindToTextureRgba},
    {WGL_FRAMEBUFFER_SRGB_CAPABLE_EXT, Truth, &WpConfig::srgbCapable},
};

/// Of two tokens for one value, the first is the one that is reported.
constexpr struct {
  int attribute;
  int token;
  int value;
} kCodes[] = {
    {WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB, 1},
    {WGL_ACCELERATION_ARB, WGL_NO_ACCELERATION_ARB, 0},
    {WGL_ACCELERATION_ARB, WGL_GENERIC_ACCELERATION_ARB, 0},
    {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB, 1},
    {WGL_SWAP_METHOD_ARB, WGL_SWAP_UNDEFINED_ARB, 0},
    {WGL_SWAP_METHOD_ARB, WGL_SWAP_EXCHANGE_ARB, 0},
    {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WpConfig::kRgba},
    {WGL_PIXEL_TYPE_ARB, WGL_TYPE_COLORINDEX_ARB, WpConfig::kColorIndex},
    {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB, WpConfig::kFloatRgba},
    {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_UNSIGNED_FLOAT_EXT, WpConfig::kPackedFloat},
};

const Attribute* FindAttribute(int token) {
  const auto found = std::find_if(std::begin(kAttributes), std::end(kAttributes),
                                  [&](const Attribute& a) { return a.token == token; });
  return found == std::end(kAttributes) ? nullptr : found;
}

std::optional<int> ReadAttribute(const PixelFormatList& formats, int format, int layerPlane, int token) {
  const Attribute* attribute = FindAttribute(token);
  if (!attribute) return std::nullopt;
  if (attribute->rule == FormatCount) return formats.count();
  if (!formats.entry(format).main) return std::nullopt;
  if (attribute->rule == Overlays || attribute->rule == HasLayers) return formats.entry(format).overlay != nullptr;
  if (!attribute->member) return attribute->rule == Always;

  const WpConfig* config = formats.config(format, layerPlane);
  if (!config) return std::nullopt;
  const int value = config->*attribute->member;
  if (attribute->rule == Surface) return (value & attribute->bit) != 0;
  for (const auto& code : kCodes)
    if (code.attribute == token && code.value == value) return code.token;
  return value;
}

enum class Wish { Taken, Unmeetable, Invalid };

/// The size criterion that meets both of two requests for one buffer, or nothing when no config can.
std::optional<int> BothSizes(int first, int second) {
  if (first == WpConfig::kDontCare) return second;
  if (second == WpConfig::kDontCare) return first;
  if (first == WpConfig::kAbsent || second == WpConfig::kAbsent) {
    const int other = first == WpConfig::kAbsent ? second : first;
    return other <= 0 ? std::optional(WpConfig::kAbsent) : std::nullopt;
  }
  return std::max(first, second);
}

/// `again` says that the attribute was asked for before, and that the config must meet that request too.
Wish AddCriterion(WpConfig& criteria, int token, int value, bool again = false) {
  const Attribute* attribute = FindAttribute(token);
  if (!attribute) return Wish::Invalid;
  const Rule rule = attribute->rule;
  const bool isFlag = value == 0 || value == 1;
  if (!isFlag && (rule == Flag || rule == Surface || rule == Never || rule == Always)) return Wish::Invalid;
  const auto take = [&](int wanted) {
    int& member = criteria.*attribute->member;
    if (!again) {
      member = wanted;
      return Wish::Taken;
    }
    const std::optional<int> both = rule == Size       ? BothSizes(member, wanted)
                                    : member == wanted ? std::optional(wanted)
                                                       : std::nullopt;
    if (!both) return Wish::Unmeetable;
    member = *both;
    return Wish::Taken;
  };
  switch (rule) {
    case Size:
    case Flag: return take(value);
    case Truth: return take(value != 0);
    case Surface:
      if (value) criteria.surfaceType |= attribute->bit;
      return Wish::Taken;
    case Coded:
      for (const auto& code : kCodes)
        if (code.attribute == token && code.token == value) return take(code.value);
      return Wish::Invalid;
    case Never:
    case NoneOf:
    case Always: return value == (rule == Always) ? Wish::Taken : Wish::Unmeetable;
    case Overlays: return isFlag ? Wish::Taken : Wish::Unmeetable;
    default: return Wish::Invalid;
  }
}

/// A float of the float list as the integer that it stands for, cut toward zero; nothing when no integer can hold it.
std::optional<int> FloatToInteger(float value) {
  const double whole = std::trunc(static_cast<double>(value));
  if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) return std::nullopt;
  return static_cast<int>(whole);
}

/// Reads both attribute lists into criteria. A float pair whose attribute the integer list names as well must meet
/// both values; within each list a later pair replaces an earlier one.
Wish ReadCriteria(WpConfig& criteria, const int* integerPairs, const float* floatPairs) {
  std::vector<int> integerTokens;
  Wish wish = Wish::Taken;
  for (const int* pair = integerPairs; pair && pair[0] != 0 && wish == Wish::Taken; pair += 2) {
    wish = AddCriterion(criteria, pair[0], pair[1]);
    integerTokens.push_back(pair[0]);
  }
  for (const float* pair = floatPairs; pair && pair[0] != 0 && wish == Wish::Taken; pair += 2) {
    const std::optional<int> token = FloatToInteger(pair[0]);
    const std::optional<int> value = FloatToInteger(pair[1]);
    if (!token || !value) return Wish::Invalid;
    const bool again = std::find(integerTokens.begin(), integerTokens.end(), *token) != integerTokens.end();
    wish = AddCriterion(criteria, *token, *value, again);
  }
  return wish;
}

/// A config's plain format comes first, then the one with an overlay.
std::vector<int> MatchingFormats(const PixelFormatList& formats, const WpConfig& criteria) {
  std::vector<int> matching;
  for (const WpConfig* config : formats.display().chooseConfigs(criteria))
    for (const bool withOverlay : {false, true})
      if (const int format = formats.find(*config, withOverlay)) matching.push_back(format);
  return matching;
}

}  // namespace

BOOL wglGetPixelFormatAttribivARB(HDC dc, int format, int layerPlane, UINT count, const int* attributes, int* values) {
  if (count != 0 && (!attributes || !values)) return FailWith(platform::kErrorInvalidData);
  return WithIcd([&](IcdGlobalRecord& icd) {
    const PixelFormatList* formats = icd.allFormatsOf(dc);
    if (!formats) return FailWith(platform::kErrorDcNotFound) != 0;
    for (UINT i = 0; i < count; ++i) {
      const auto value = ReadAttribute(*formats, format, layerPlane, attributes[i]);
      if (!value)
        return FailWith(FindAttribute(attributes[i]) ? platform::kErrorInvalidPixelFormat
                                                     : platform::kErrorInvalidData) != 0;
      values[i] = *value;
    }
    return true;
  });
}

BOOL wglGetPixelFormatAttribfvARB(HDC dc, int format, int layerPlane, UINT count, const int* attributes,
                                  float* values) {
  if (count != 0 && !values) return FailWith(platform::kErrorInvalidData);
  return WithIcd([&](IcdGlobalRecord&) {
    std::vector<int> integers(count);
    if (!wglGetPixelFormatAttribivARB(dc, format, layerPlane, count, attributes, integers.data())) return false;
    std::transform(integers.begin(), integers.end(), values, [](int value) { return static_cast<float>(value); });
    return true;
  });
}

BOOL wglChoosePixelFormatARB(HDC dc, const int* integerAttributes, const float* floatAttributes, UINT capacity,
                             int* chosen, UINT* count) {
  if (!count) return FailWith(platform::kErrorInvalidData);
  return WithIcd([&](IcdGlobalRecord& icd) {
    const PixelFormatList* formats = icd.allFormatsOf(dc);
    if (!formats) return FailWith(platform::kErrorDcNotFound) != 0;
    WpConfig criteria = WpConfig::Criteria();
    const Wish wish = ReadCriteria(criteria, integerAttributes, floatAttributes);
    if (wish == Wish::Invalid) return FailWith(platform::kErrorInvalidData) != 0;

    const std::vector<int> matching = wish == Wish::Taken ? MatchingFormats(*formats, criteria) : std::vector<int>();
    *count = static_cast<UINT>(std::min<size_t>(matching.size(), capacity));
    if (chosen) std::copy_n(matching.begin(), *count, chosen);
    return true;
  });
}

}  // namespace vek::icd
