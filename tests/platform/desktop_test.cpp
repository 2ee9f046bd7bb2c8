/*
 * Checks the simulated desktop: its windows, device contexts, monitors and pixels. The fixture
 * registers itself as the display driver, so desktop calls come back into it: an escape answers
 * with its adapter number, and pixel transfers read or write one small array per adapter. Tests
 * therefore learn where a call was routed from the returned number, and what was painted from the
 * arrays.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/display_driver.h"
#include "platform/screen.h"

namespace vek::platform {
namespace {

/// Two adapters, each with a monitor of 4 x 4 pixels, side by side.
class TwoMonitors : public testing::Test, DisplayDriver {
 protected:
  TwoMonitors() {
    SetMonitors({{{0, 0, 4, 4}, 32, "left", 0}, {{4, 0, 8, 4}, 16, "right", 1}});
    RegisterDisplayDriver(this);
  }
  ~TwoMonitors() override { RegisterDisplayDriver(nullptr); }

  int escape(int adapter, uint32_t, std::span<const std::byte>, std::span<std::byte>) override { return adapter; }
  // The area is relative to the adapter's own monitor, since it indexes a 4 x 4 array directly:
  // desktop column 4 must arrive here as column 0 of adapter 1. The stride counts pixels, not
  // bytes.
  void readScreen(int adapter, Rect area, uint32_t* pixels, size_t stride) override {
    for (int y = area.top; y < area.bottom; ++y, pixels += stride)
      std::copy_n(&screens[adapter][y][area.left], area.width(), pixels);
  }
  void writeScreen(int adapter, Rect area, const uint32_t* pixels, size_t stride) override {
    for (int y = area.top; y < area.bottom; ++y, pixels += stride)
      std::copy_n(pixels, area.width(), &screens[adapter][y][area.left]);
  }
  // Looks the window up during the call itself, so the list shows whether a destroyed window is
  // already gone when the driver hears of it.
  void windowChanged(HWND window) override { stillThere.push_back(GetWindowInfo(window).has_value()); }

  uint32_t screens[2][4][4] = {};
  std::vector<bool> stillThere;
};

TEST_F(TwoMonitors, EscapesFollowTheWindowAndStaleHandlesFail) {
  const HWND window = CreateWindow({.className = "w", .client = {1, 1, 3, 3}});
  const HDC dc = GetWindowDc(window);
  EXPECT_EQ(ExtEscape(dc, 1, {}, {}), 0);
  // This place is on neither monitor. The window's DC goes to the nearer one, adapter 1, while a
  // point lookup with the primary fallback answers "left".
  EXPECT_TRUE(MoveWindow(window, {20, 1, 22, 3}));
  EXPECT_EQ(ExtEscape(dc, 1, {}, {}), 1);
  EXPECT_EQ(MonitorFromPoint({20, 1}, MonitorFallback::Primary).deviceName, "left");
  EXPECT_EQ(ExtEscape(OwnedDc("right").get(), 1, {}, {}), 1);
  EXPECT_TRUE(SetDcPixelFormat(dc, 3));
  EXPECT_FALSE(SetDcPixelFormat(dc, 4));

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(stillThere, (std::vector{true, false}));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  // With a new window alive, the old handle must neither equal the new one nor reach it.
  EXPECT_NE(CreateWindow({}), window);
  EXPECT_FALSE(DestroyWindow(window) || MoveWindow(window, {}) || GetWindowDc(window) || WindowFromDc(dc));
  EXPECT_EQ(ExtEscape(dc, 1, {}, {}), kEscapeFailed);
}

/// A thread that sends escapes on one DC again and again still finds the adapter that another thread's change of the
/// desktop gives it, as soon as that change has returned.
TEST_F(TwoMonitors, EscapesFollowChangesMadeOnOtherThreads) {
  const HWND window = CreateWindow({.className = "w", .client = {1, 1, 3, 3}});
  const HDC dc = GetWindowDc(window);
  OwnedDc right("right");
  const HDC windowless = right.get();
  const auto moveTo = [&](Rect client) { return [=] { MoveWindow(window, client); }; };
  const auto swapAdapters = [] { SetMonitors({{{0, 0, 4, 4}, 32, "left", 1}, {{4, 0, 8, 4}, 16, "right", 0}}); };
  const auto removeBoth = [&] { DestroyWindow(window), right = OwnedDc(); };
  // The rows build on each other: after the swap the right monitor belongs to adapter 0, so moving
  // the window back to the left one gives 1.
  const struct {
    const char* name;
    std::function<void()> change;
    int window, windowless;
  } kChanges[] = {
      {"as it was", [] {}, 0, 1},
      {"the window moved right", moveTo({5, 1, 7, 3}), 1, 1},
      {"the adapters swapped", swapAdapters, 0, 0},
      {"the window moved back", moveTo({1, 1, 3, 3}), 1, 0},
      {"both gone", removeBoth, kEscapeFailed, kEscapeFailed},
  };
  for (const auto& change : kChanges) {
    std::thread(change.change).join();
    EXPECT_EQ(ExtEscape(dc, 1, {}, {}), change.window) << change.name;
    EXPECT_EQ(ExtEscape(windowless, 1, {}, {}), change.windowless) << change.name;
  }
}

TEST_F(TwoMonitors, AnImageIsClippedToItsWindowAndSplitBetweenMonitors) {
  // Two columns and three rows: column 3 is the left monitor's last, column 4 the right one's
  // first, and row 4 lies below both.
  const HWND window = CreateWindow({.className = "w", .client = {3, 2, 5, 5}});
  // The rows run from the bottom up, so the last three values are the top row. The window cuts off
  // the third column, which leaves 0x80010203 and 2 on top, then 4 and 5.
  const uint32_t bottomUp[] = {7, 8, 9, 4, 5, 6, 0x80010203, 2, 3};
  ASSERT_TRUE(SetDibitsToDevice(GetWindowDc(window), {0, 0, 3, 3}, bottomUp, 3));

  std::vector<uint32_t> pixels(9);
  ASSERT_TRUE(ReadScreenPixels({3, 2, 6, 5}, pixels));
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0x80010203, 2, 0, 4, 5, 0, 0, 0, 0}));
  std::vector<uint8_t> rgba(2 * 3 * 4);
  ASSERT_TRUE(ReadWindowPixels(window, rgba.data()));
  EXPECT_EQ(std::vector(rgba.begin(), rgba.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 0x80}));
}

}  // namespace
}  // namespace vek::platform
