#pragma once

#include <gtest/gtest.h>

#include "device/memory/shared_heap.h"
#include "device/state/render_state.h"
#include "kernel/kernel_driver.h"
#include "support/own_process.h"

namespace vek {

/// A device on the kernel stand-in, with one context and a bound render state. The test fails on any fault, and on any
/// allocation that is left at its end.
class DeviceTest : public testing::Test {
 protected:
  virtual const char* adapterProfile() const { return "yolt"; }
  virtual config::DeviceOptionRecord deviceOptions() const { return {}; }

  void SetUp() override {
    // A process installs one kernel interface, so there a test of several keeps to the usual one.
    if (deviceOptions().alternativeInterface && test::SharesItsProcess()) return test::RunInOwnProcess();
    ASSERT_TRUE(kernel.selectAdapter(adapterProfile()));
    device = device::CreateDevice(nullptr, deviceOptions(), {});
    ASSERT_TRUE(device);
    context = device::CreateHwContext(*device, nullptr);
    state = std::make_unique<device::HwRenderState>(*context);
    context->bindRenderState(state.get());
  }

  void TearDown() override {
    state.reset();
    if (context) device->sharedHeap().destroyContents(*context);
    context.reset();
    device.reset();
    EXPECT_EQ(kernel.counter("faults"), 0u) << kernel.fault(0);
    EXPECT_EQ(kernel.counter("liveAllocations"), 0u);
    EXPECT_EQ(kernel.counter("liveContexts"), 0u);
    // The kernel outlives the test: what a test changed of it goes back as a new process would find it.
    kernel.deferExecution(false);
    kernel.setMemoryBudget({});
  }

  Ref<device::HwResource> makeBuffer(uint32_t bytes, device::ResourcePool pool) {
    return device::CreateHwResource(*context, {.kind = device::ResourceKind::Buffer, .pool = pool},
                                    SurfaceFormat::Luminance8, {bytes});
  }

  kernel::KernelDriver& kernel = kernel::KernelDriver::Instance();
  std::unique_ptr<device::HwDevice> device;
  std::unique_ptr<device::HwContext> context;
  std::unique_ptr<device::HwRenderState> state;
};

}  // namespace vek
