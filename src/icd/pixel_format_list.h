#pragma once

#include <vector>

#include "vek/wgl.h"
#include "wp/config.h"

namespace vek::wp {
class WpDisplay;
}  // namespace vek::wp

namespace vek::icd {

struct PixelFormatEntry {
  const wp::WpConfig* main = nullptr;
  const wp::WpConfig* overlay = nullptr;
};

/// The numbering of a display's configs as pixel formats, from 1: those that can draw to a window, which are all that
/// the system is told of; then the system's own generic formats; then those that can only draw off-screen.
class PixelFormatList {
 public:
  /// With `overlayCopies`, each window format comes a second time, with an overlay plane where the device has them.
  PixelFormatList(wp::WpDisplay& display, bool overlayCopies);

  /// Gives the system's formats their places, the first time that it is called.
  void addGenericFormats(HDC dc);

  wp::WpDisplay& display() const { return display_; }
  int count() const { return static_cast<int>(entries_.size()); }
  int windowFormatCount() const { return windowFormatCount_; }

  /// Without configs for a number that is no format.
  PixelFormatEntry entry(int format) const;
  /// Null when the format has no such plane. No format has an underlay.
  const wp::WpConfig* config(int format, int layerPlane) const;
  /// The first format with this main plane, and with an overlay if one is asked for; 0 when there is none.
  int find(const wp::WpConfig& main, bool withOverlay) const;

 private:
  const wp::WpConfig* findOverlayConfig(const wp::WpConfig& main) const;

  wp::WpDisplay& display_;
  std::vector<PixelFormatEntry> entries_;
  int windowFormatCount_ = 0;
  bool hasGenericFormats_ = false;
};

PIXELFORMATDESCRIPTOR DescribeFormat(const PixelFormatEntry& entry);
LAYERPLANEDESCRIPTOR DescribePlane(const wp::WpConfig& config, int layerPlane);

}  // namespace vek::icd
