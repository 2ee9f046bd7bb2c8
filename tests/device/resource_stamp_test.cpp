#include <functional>
#include <utility>

#include "device/resource/hw_resource.h"
#include "device/state/framebuffer.h"
#include "device_fixture.h"

namespace vek {
namespace {

using ResourceStamps = DeviceTest;

/// A copy of some resource's bytes that reads the stamps in the course of `reading`.
void TakeStampsDown(const std::function<void()>& reading = [] {}) {
  const device::CommandStampTakeDown takeDown;
  reading();
}

// A kept copy of a resource's bytes holds while the resource's stamp stays where it was when the copy was made, and a
// software draw compares a companion's stamp with the surface's kept one: after any copy is taken down, the next
// command that names a resource has to move its stamp past every stamp given out before.
TEST_F(ResourceStamps, ANamedResourceMovesPastEveryStampOnceACopyTookThemDown) {
  const auto surface = [&] {
    return device::CreateHwResource(*context, {.kind = device::ResourceKind::Texture2D}, SurfaceFormat::Rgba8, {8, 8});
  };
  const Ref<device::HwResource> named = surface(), other = surface();
  named->noteNamed();
  const uint64_t first = named->commandStamp();
  other->noteNamed();
  named->noteNamed();
  EXPECT_EQ(named->commandStamp(), first) << "no copy was taken down since it moved";

  TakeStampsDown();
  named->noteNamed();
  EXPECT_GT(named->commandStamp(), other->commandStamp());
  const uint64_t moved = named->commandStamp();
  named->noteNamed();
  EXPECT_EQ(named->commandStamp(), moved);

  TakeStampsDown();
  named->refresh(*context);
  EXPECT_GT(named->commandStamp(), moved) << "refreshing for a command names it too";
}

// Another thread's command may name a resource while a copy reads the stamps, and the copy may keep the stamp that the
// naming moved though its bytes do not hold what that command writes. The next naming, on any thread, has to move the
// stamp again, by a draw into the resource as well as by a command that names it.
TEST_F(ResourceStamps, TheNamingAfterOneWhileACopyReadsTheStampsMovesThemAgain) {
  const Ref<device::HwResource> surface =
      device::CreateHwResource(*context, {.kind = device::ResourceKind::Texture2D}, SurfaceFormat::Rgba8, {8, 8});
  const Ref<device::HwFramebuffer> framebuffer = MakeRef<device::HwFramebuffer>(*context);
  framebuffer->setColorAttachment(*context, 0, {.surface = surface});
  const std::pair<const char*, std::function<void()>> kNamings[] = {
      {"command", [&] { surface->noteNamed(); }},
      {"draw", [&] { framebuffer->noteDrawnInto(); }},
  };
  for (const auto& [between, betweenNaming] : kNamings) {
    for (const auto& [after, afterNaming] : kNamings) {
      betweenNaming();
      uint64_t kept = 0;
      TakeStampsDown([&] {
        betweenNaming();
        kept = surface->commandStamp();
      });
      afterNaming();
      EXPECT_NE(surface->commandStamp(), kept) << "a " << after << " after a " << between << " while the copy read";
      const uint64_t moved = surface->commandStamp();
      afterNaming();
      EXPECT_EQ(surface->commandStamp(), moved) << "no copy was taken down since it moved";
    }
  }
}

}  // namespace
}  // namespace vek
