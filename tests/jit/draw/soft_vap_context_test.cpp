/*
 * Creates hardware contexts under different device options and checks which software vertex path
 * they get, which flags they carry and what remains once they are gone. Each test sets the path
 * factory before it calls makeContext, and TearDown clears it again. The live and owner counts are
 * shared beyond one fixture, so the tests compare them with values taken beforehand.
 */
#include "jit/draw/soft_vap_context.h"

#include <gtest/gtest.h>

#include "device/device_fixture.h"
#include "device/hw_context.h"

namespace vek::jit {

using device::HwContext;
using device::VertexPath;

namespace {

/// A device whose contexts ask for the software vertex path by the given settings.
class SoftVapContextTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kernel.selectAdapter("yolt")); }

  void TearDown() override {
    device::SetSoftwareVertexPathFactory(nullptr);
    // The contexts were created on the device, so they go first; the counters are read after both.
    contexts.clear();
    device.reset();
    EXPECT_EQ(kernel.counter("faults"), 0u) << kernel.fault(0);
    EXPECT_EQ(kernel.counter("liveAllocations"), 0u);
  }

  // The options count only for the call that creates the device; later calls reuse that device and
  // ignore them. The reference survives growth of the vector, because the contexts lie behind
  // unique_ptr, and ends with contexts.clear().
  HwContext& makeContext(const config::DeviceOptionRecord& options) {
    if (!device) device = device::CreateDevice(nullptr, options, {});
    contexts.push_back(device::CreateHwContext(*device, nullptr));
    return *contexts.back();
  }

  // Static because the factory is a plain function that cannot reach the fixture's members.
  static inline Flags<VertexPath> seenWhileCreating;
  static std::unique_ptr<device::SoftwareVertexPath> Refuse(HwContext& context) {
    seenWhileCreating = context.pathFlags;
    return nullptr;
  }

  kernel::KernelDriver& kernel = kernel::KernelDriver::Instance();
  std::unique_ptr<device::HwDevice> device;
  std::vector<std::unique_ptr<HwContext>> contexts;
};

TEST_F(SoftVapContextTest, TheSettingsDecideHowTheContextUsesThePath) {
  device::SetSoftwareVertexPathFactory(CreateSoftVapPathForContext);
  struct Case {
    config::DeviceOptionRecord options;
    uint32_t mode;
    Flags<VertexPath> flags;
  };
  const Case kCases[] = {
      {{.softVap = true}, 2 | kModeAlwaysSoftware, VertexPath::Software | VertexPath::AlwaysSoftware},
      {{.loadBalance = true}, 2 | kModeLoadBalanced, VertexPath::LoadBalanced},
      {{.softVapPunt = true}, 2, VertexPath::LateSoftwareTwins},
  };
  for (const Case& c : kCases) {
    // Without this, makeContext would keep the previous case's device and options. No context is
    // left to depend on it: each round clears them at its end.
    device.reset();
    contexts.clear();
    const uint32_t live = SoftVapContext::LiveCount();
    HwContext& context = makeContext(c.options);
    auto* path = static_cast<SoftVapContext*>(context.softVapPipeline());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->modeWord(), c.mode);
    // Asks that these flags are set, not that the others are clear.
    EXPECT_TRUE(context.pathFlags.all(c.flags));
    EXPECT_NE(path->jit(), nullptr);
    EXPECT_EQ(path->optionWord(), kOptionBase);
    EXPECT_FALSE(path->legacyProcessor());
    EXPECT_EQ(path->drawContext().loadBalanceThreshold, 1);
    EXPECT_EQ(SoftVapContext::LiveCount(), live + 1);
    contexts.clear();
    // No program was built, so nothing defers the path's end.
    EXPECT_EQ(SoftVapContext::LiveCount(), live);
  }
}

TEST_F(SoftVapContextTest, AContextWithoutAPathForgetsThatItAskedForOne) {
  device::SetSoftwareVertexPathFactory(Refuse);
  HwContext& context = makeContext({.softVap = true});
  // The request was still visible while the factory ran; the checks below show it withdrawn after
  // the factory returned null.
  EXPECT_TRUE(seenWhileCreating.any(VertexPath::AlwaysSoftware));
  EXPECT_EQ(context.softVapPipeline(), nullptr);
  EXPECT_FALSE(context.pathFlags.any(VertexPath::Software | VertexPath::AlwaysSoftware | VertexPath::SystemBuffers |
                                     VertexPath::LoadBalanced | VertexPath::LateSoftwareTwins));
}

TEST_F(SoftVapContextTest, ContextsGoWithTheirOwnersWhenNoProgramNeedsThem) {
  device::SetSoftwareVertexPathFactory(CreateSoftVapPathForContext);
  const uint32_t owners = JitObjectOwner::LiveCount();
  makeContext({.softVap = true});
  makeContext({.softVap = true});
  // Both contexts share one device, yet each brings an object owner of its own.
  EXPECT_EQ(JitObjectOwner::LiveCount(), owners + 2);
  contexts.clear();
  EXPECT_EQ(JitObjectOwner::LiveCount(), owners);
  EXPECT_EQ(SoftVapContext::DeferredCount(), 0u);
}

}  // namespace
}  // namespace vek::jit
