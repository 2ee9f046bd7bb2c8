#include <algorithm>
#include <cstdint>

#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "vek/window.h"

namespace {

namespace platform = vek::platform;

platform::Rect ClientArea(int x, int y, int width, int height) {
  const auto end = [](int64_t start, int size) {
    return static_cast<int>(std::clamp<int64_t>(start + size, INT32_MIN, INT32_MAX));
  };
  return {x, y, end(x, width), end(y, height)};
}

int WindowResult(bool succeeded) {
  if (!succeeded) platform::SetThreadError(platform::kErrorInvalidWindowHandle);
  return succeeded;
}

}  // namespace

HWND vekCreateWindow(const char* className, int x, int y, int width, int height) {
  return platform::CreateWindow({.className = className ? className : "", .client = ClientArea(x, y, width, height)});
}

int vekMoveWindow(HWND window, int x, int y, int width, int height) {
  return WindowResult(platform::MoveWindow(window, ClientArea(x, y, width, height)));
}

int vekDestroyWindow(HWND window) { return WindowResult(platform::DestroyWindow(window)); }

HDC GetDC(HWND window) { return platform::GetWindowDc(window); }

int ReleaseDC(HWND window, HDC dc) { return dc && dc == platform::GetWindowDc(window); }

int vekReadWindowPixels(HWND window, unsigned char* rgba) {
  return WindowResult(platform::ReadWindowPixels(window, rgba));
}

unsigned int GetLastError() { return platform::ThreadError(); }

void SetLastError(unsigned int code) { platform::SetThreadError(code); }
