#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/desktop_geometry.h"
#include "vek/window.h"

namespace vek::platform {

/// The kernel-mode display driver as the system sees it. No platform lock is held during these calls.
class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;

  /// Answers an escape that was sent on a DC of `adapter`. Input and output may overlap.
  virtual int escape(int adapter, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) = 0;

  /// Copy between the scanned-out surface and 0xAARRGGBB pixels, top row first, whose rows lie `stride` pixels apart.
  /// `area` is relative to the monitor's top left corner and lies within the monitor.
  virtual void readScreen(int adapter, Rect area, uint32_t* pixels, size_t stride) = 0;
  virtual void writeScreen(int adapter, Rect area, const uint32_t* pixels, size_t stride) = 0;

  /// The window was moved, resized, minimised, restored or destroyed; `GetWindowInfo` tells how it is now.
  virtual void windowChanged(HWND window) = 0;
};

/// Installs the display driver, which must outlive its registration; null removes it.
void RegisterDisplayDriver(DisplayDriver* driver);
DisplayDriver* RegisteredDisplayDriver();

/// What `ExtEscape` answers for a stale DC, or when there is no display driver.
inline constexpr int kEscapeFailed = -1;

int ExtEscape(HDC dc, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output);

/// Lends memory to the display driver under a 32-bit number, for request fields too narrow for a pointer.
class PointerToken {
 public:
  explicit PointerToken(std::span<std::byte> memory);
  PointerToken(const PointerToken&) = delete;
  PointerToken& operator=(const PointerToken&) = delete;
  ~PointerToken();

  uint32_t value() const { return value_; }

 private:
  uint32_t value_;
};

/// The memory behind a live token; empty for any other number.
std::span<std::byte> ResolvePointerToken(uint32_t token);

}  // namespace vek::platform
