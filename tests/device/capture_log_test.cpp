#include <gtest/gtest.h>

#include <filesystem>

#include "device/capture_log/capture_file.h"
#include "device/capture_log/pm4_log.h"
#include "device/device.h"
#include "kernel/kernel_driver.h"
#include "support/capture_streams.h"
#include "support/scratch_root.h"

namespace vek {
namespace {

using test::ReadCaptureStream;

std::span<const std::byte> Bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

std::optional<std::string> Content(const char* stream, uint32_t index) {
  return platform::ReadFile(test::CaptureFileName(stream, index));
}

class CaptureFiles : public testing::Test {
 protected:
  test::ScratchRoot root;
};

TEST_F(CaptureFiles, AStreamStartedAgainGoesOnInTheNextFile) {
  CaptureFile file("pm4_is");
  file.start(kCaptureDirectory, kCaptureName);
  file.write(Bytes("first "));
  file.write(Bytes("file"));
  file.start(kCaptureDirectory, kCaptureName);
  file.write(Bytes("second"));
  file.close();
  file.write(Bytes("third"));
  file.close();
  EXPECT_EQ(Content("pm4_is", 0), "first file");
  EXPECT_EQ(Content("pm4_is", 1), "second");
  EXPECT_EQ(Content("pm4_is", 2), "third");
}

/// A folder where the next file would go: the roll-over cannot create it, and the stream stops rather than try again
/// for every byte or skip to a later name.
TEST_F(CaptureFiles, ARollOverThatCannotCreateItsFileStopsTheStream) {
  ASSERT_TRUE(platform::CreateDirectories(test::CaptureFileName("pm4_cs", 1)));
  CaptureFile file("pm4_cs");
  file.start(kCaptureDirectory, kCaptureName);
  const std::string full(CaptureFile::kCapacity - 2, 'a');
  file.write(Bytes(full));
  file.write(Bytes("bcde"));
  file.write(Bytes("more"));
  const auto first = Content("pm4_cs", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), CaptureFile::kCapacity);
  EXPECT_EQ(first->substr(first->size() - 3), "abc");
  EXPECT_FALSE(Content("pm4_cs", 2));

  // Closing the stream lets it try again.
  file.close();
  file.write(Bytes("again"));
  file.close();
  EXPECT_EQ(Content("pm4_cs", 2), "again");
}

class CaptureAdapters : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kernel.selectAdapter("yolt")); }

  test::ScratchRoot root;
  kernel::KernelDriver& kernel = kernel::KernelDriver::Instance();
};

/// An adapter that starts while another's files are open leaves those files whole; the numbers run on across both.
TEST_F(CaptureAdapters, ASecondAdapterLeavesTheFirstFilesWhole) {
  auto device = CreateDevice(nullptr, {}, {.pm4Capture = 2});
  ASSERT_TRUE(device);
  Pm4LogAdapterStart(device->kernel(), device->adapterInfo.kernel);
  device.reset();

  const auto first = ReadCaptureStream("pm4_is", 0, 1);
  const auto second = ReadCaptureStream("pm4_is", 1, 1);
  ASSERT_TRUE(first.wellFormed);
  ASSERT_TRUE(second.wellFormed);
  ASSERT_EQ(first.records.size(), 4u);  // Marker, name, adapter and display.
  ASSERT_FALSE(second.records.empty());
  EXPECT_EQ(first.records.front().sequence, 2u);
  EXPECT_EQ(first.records[2].code(), 2u);
  EXPECT_EQ(second.records.front().code(), 0u);
  EXPECT_EQ(second.records.back().kind, 5u);
  EXPECT_FALSE(Content("pm4_is", 2));
  for (const char* stream : {"pm4_cs", "pm4_ms"}) EXPECT_TRUE(ReadCaptureStream(stream).wellFormed) << stream;
  Pm4LogInit(0);
}

}  // namespace
}  // namespace vek
