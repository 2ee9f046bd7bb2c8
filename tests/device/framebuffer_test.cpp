#include "device/state/framebuffer.h"
#include "device_fixture.h"

namespace vek {
namespace {

using Framebuffer = DeviceTest;

// A software draw takes the copy of a surface that it kept for as long as the surface's stamp stays, so a draw has to
// move the stamps of the surfaces attached when it runs, whatever was attached before.
TEST_F(Framebuffer, ADrawMovesTheStampsOfTheSurfacesAttachedAsItRuns) {
  const auto surface = [&] {
    return device::CreateHwResource(*context, {.kind = device::ResourceKind::Texture2D}, SurfaceFormat::Rgba8, {8, 8});
  };
  const Ref<device::HwResource> replaced = surface(), color = surface(), companion = surface(), depth = surface();
  const Ref<device::HwFramebuffer> framebuffer = MakeRef<device::HwFramebuffer>(*context);
  framebuffer->setColorAttachment(*context, 1, {.surface = replaced});
  framebuffer->setColorAttachment(*context, 1, {.surface = color, .firstCompanion = companion});
  ASSERT_TRUE(framebuffer->setAttachment(*context, device::attachment_index::kDepth, depth.get()));

  const auto stamps = [&] {
    return std::array{replaced->commandStamp(), color->commandStamp(), companion->commandStamp(),
                      depth->commandStamp()};
  };
  const auto before = stamps();
  framebuffer->noteDrawnInto();
  const auto drawn = stamps();
  EXPECT_EQ(drawn[0], before[0]);
  for (size_t i = 1; i < drawn.size(); ++i) EXPECT_GT(drawn[i], before[i]) << i;

  // A copy takes the stamps down as they are now; the next draw has to move them past that again.
  { const device::CommandStampTakeDown takeDown; }
  framebuffer->noteDrawnInto();
  const auto drawnAgain = stamps();
  EXPECT_EQ(drawnAgain[0], before[0]);
  for (size_t i = 1; i < drawn.size(); ++i) EXPECT_GT(drawnAgain[i], drawn[i]) << i;

  framebuffer->detachAll(*context);
  framebuffer->noteDrawnInto();
  EXPECT_EQ(stamps(), drawnAgain);
}

}  // namespace
}  // namespace vek
