#include <gtest/gtest.h>

#include <filesystem>

#include "device/capture_log/capture_file.h"
#include "device/capture_log/pm4_log.h"
#include "device/device.h"
#include "kernel/kernel_driver.h"
#include "support/capture_streams.h"
#include "support/own_process.h"
#include "support/scratch_root.h"

namespace vek {

using device::CaptureFile;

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
  file.start(device::kCaptureDirectory, device::kCaptureName);
  file.write(Bytes("first "));
  file.write(Bytes("file"));
  file.start(device::kCaptureDirectory, device::kCaptureName);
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
  file.start(device::kCaptureDirectory, device::kCaptureName);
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

size_t RegularFilesBelow(const std::filesystem::path& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    count += std::filesystem::is_regular_file(entry.symlink_status()) ? 1 : 0;
  return count;
}

/// What a link or a second name in the log's folder points at keeps its bytes: a file that would be written through a
/// link is refused as one that cannot be made, and the log's own file of a second name is made anew.
TEST_F(CaptureFiles, TheLogWritesThroughNoLinkAndOverNoOtherFile) {
  namespace fs = std::filesystem;
  using Place = void (*)(const fs::path& log, const fs::path& outside);
  struct Case {
    const char* name;
    Place place;
    bool written;
  };
  const Case cases[] = {
      {"a link for the log's folder",
       [](const fs::path& log, const fs::path& outside) {
         fs::create_directories(log.parent_path());
         fs::create_directory_symlink(outside, log);
       },
       false},
      {"a link for the drive",
       [](const fs::path& log, const fs::path& outside) {
         fs::create_directories(outside / "PM4_LOG");
         fs::create_directory_symlink(outside, log.parent_path());
       },
       false},
      {"a link at the file",
       [](const fs::path& log, const fs::path& outside) {
         fs::create_directories(log);
         fs::create_symlink(outside / "kept", log / "Test.0.pm4_cs.0");
       },
       false},
      {"a second name of another file",
       [](const fs::path& log, const fs::path& outside) {
         fs::create_directories(log);
         fs::create_hard_link(outside / "kept", log / "Test.0.pm4_cs.0");
       },
       true},
  };
  const fs::path log = fs::path(root.path()) / "c" / "PM4_LOG";
  const fs::path outside = fs::path(root.path()) / "outside";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log.parent_path());
    fs::remove_all(outside);
    fs::create_directories(outside);
    root.write((outside / "kept").string(), "kept");
    c.place(log, outside);

    CaptureFile stream("pm4_cs");
    stream.start(device::kCaptureDirectory, device::kCaptureName);
    stream.write(Bytes("record"));
    stream.write(Bytes(" more"));
    stream.close();
    EXPECT_EQ(platform::ReadFile((outside / "kept").string()), "kept");
    EXPECT_EQ(RegularFilesBelow(outside), 1u);
    EXPECT_EQ(RegularFilesBelow(root.path()), c.written ? 2u : 1u);
    if (c.written) {
      EXPECT_EQ(Content("pm4_cs", 0), "record more");
    }
  }
}

class CaptureAdapters : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kernel.selectAdapter("yolt")); }

  test::ScratchRoot root;
  kernel::KernelDriver& kernel = kernel::KernelDriver::Instance();
};

/// An adapter that starts while another's files are open leaves those files whole; the numbers run on across both.
TEST_F(CaptureAdapters, ASecondAdapterLeavesTheFirstFilesWhole) {
  // The capture's numbering runs on through the process, from whatever an earlier test captured.
  if (test::SharesItsProcess()) return test::RunInOwnProcess();
  auto device = device::CreateDevice(nullptr, {}, {.pm4Capture = 2});
  ASSERT_TRUE(device);
  device::Pm4LogAdapterStart(device->kernel(), device->adapterInfo.kernel);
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
  device::Pm4LogInit(0);
}

}  // namespace
}  // namespace vek
