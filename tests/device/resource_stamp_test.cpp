#include "device/resource/hw_resource.h"
#include "device_fixture.h"

namespace vek {
namespace {

using ResourceStamps = DeviceTest;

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

  device::HwResource::NoteCommandStampsTakenDown();
  named->noteNamed();
  EXPECT_GT(named->commandStamp(), other->commandStamp());
  const uint64_t moved = named->commandStamp();
  named->noteNamed();
  EXPECT_EQ(named->commandStamp(), moved);

  device::HwResource::NoteCommandStampsTakenDown();
  named->refresh(*context);
  EXPECT_GT(named->commandStamp(), moved) << "refreshing for a command names it too";
}

}  // namespace
}  // namespace vek
