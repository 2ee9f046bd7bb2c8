#pragma once

#include <vector>

#include "vek/wgl.h"
#include "wp/config.h"

namespace vek {

class WpDisplay;

struct PixelFormatEntry {
  const WpConfig* main = nullptr;
  const WpConfig* overlay = nullptr;
};

/// The numbering of a display's configs as pixel formats, from 1: those that can draw to a window, which are all that
/// the system is told of; then the system's own generic formats; then those that can only draw off-screen.
class PixelFormatList {
 public:
  /// With `overlayCopies`, each window format comes a second time, with an overlay plane where the device has them.
  PixelFormatList(WpDisplay& display, bool overlayCopies);

  /// Gives the system's formats their places, the first time that it is called.
  void addGenericFormats(HDC dc);

  WpDisplay& display() const { return display_; }
  int count() const { return static_cast<int>(entries_.size()); }
  int windowFormatCount() const { return windowFormatCount_; }

  /// Without configs for a number that is no format.
  PixelFormatEntry entry(int format) const;
  /// Null when the format has no such plane. No format has an underlay.
  const WpConfig* config(int format, int layerPlane) const;
  /// The first format with this main plane, and with an overlay if one is asked for; 0 when there is none.
  int find(const WpConfig& main, bool withOverlay) const;

 private:
  const WpConfig* findOverlayConfig(const WpConfig& main) const;

  WpDisplay& display_;
  std::vector<PixelFormatEntry> entries_;
  int windowFormatCount_ = 0;
  bool hasGenericFormats_ = false;
};

PIXELFORMATDESCRIPTOR DescribeFormat(const PixelFormatEntry& entry);
LAYERPLANEDESCRIPTOR DescribePlane(const WpConfig& config, int layerPlane);

}  // namespace vek
