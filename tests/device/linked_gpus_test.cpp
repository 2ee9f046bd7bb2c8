// A device on a board of two linked GPUs learns of both, of their link and of the peer tables that the kernel holds.

#include "device/device_properties.h"
#include "device_fixture.h"
#include "hw/chip/packets.h"

namespace vek {
namespace {

class LinkedGpuDevice : public DeviceTest {
 protected:
  const char* adapterProfile() const override { return "yolt*2"; }
};

TEST_F(LinkedGpuDevice, KnowsBothGpusTheLinkAndThePeerTables) {
  EXPECT_EQ(QueryDeviceProperty(*context, device::DeviceProperty::GpuCount), 2u);
  EXPECT_EQ(QueryDeviceProperty(*context, device::DeviceProperty::ActiveGpuCount), 2u);
  const device::MultiGpuConfig& link = device->adapterInfo.multiGpu;
  EXPECT_EQ(link.linkMode, 1u);
  EXPECT_EQ(link.linkAperture, 0x6000'0000u);
  EXPECT_TRUE(link.hasPeerTables);

  // The words that a transfer from the second GPU to the first inserts are those that the kernel sent.
  const device::PeerTable table = context->kernel().lookupPeerTable(2, 1, 3);
  ASSERT_EQ(table.values.size(), 3u);
  EXPECT_EQ(table.values[0], pm4::Header(pm4::Opcode::Nop, 2));
  EXPECT_EQ(table.values[1], 0x1337F88Du);
  EXPECT_EQ(table.values[2], 0x1'00'03u);
  EXPECT_TRUE(context->kernel().lookupPeerTable(1, 1, 3).values.empty());
}

}  // namespace
}  // namespace vek
