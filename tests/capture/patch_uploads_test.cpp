/*
 * Checks the bookkeeping of patch ranges and queued uploads on a bare record, with a plain byte
 * array standing in for a captured block's memory. Ranges and uploads are given as offsets into
 * that array, and no draw is made.
 */
#include <gtest/gtest.h>

#include "capture/capture_record.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/patch_uploads.h"
#include "context/canvas.h"

namespace vek::test {

using capture::CaptureReplayRecord;

namespace {

class PatchRanges : public Canvas {
 protected:
  void SetUp() override {
    Canvas::SetUp();
    // A fatal failure in the base only returns from the base, so without this the record would be
    // built on a context that may not exist.
    if (HasFatalFailure()) return;
    record_ = std::make_unique<CaptureReplayRecord>(*context);
    record_->patchAllowed = true;
    buffer_.cpuCopy = bytes_.data();
    buffer_.size = bytes_.size();
  }
  void TearDown() override {
    // The pointer only borrows the fixture's own array.
    buffer_.cpuCopy = nullptr;
    // The record was built on the context, so it goes before the base tears down.
    record_.reset();
    Canvas::TearDown();
  }

  std::array<std::byte, 0x4000> bytes_{};
  capture::CapturedCommandBlock buffer_;
  std::unique_ptr<CaptureReplayRecord> record_;
};

TEST_F(PatchRanges, AdjacentRangesBecomeOneAndAnOverlapForbidsPatching) {
  CaptureReplayRecord& r = *record_;
  EXPECT_TRUE(RegisterPatchRange(r, buffer_, 16, 16));
  EXPECT_TRUE(RegisterPatchRange(r, buffer_, 32, 16));
  EXPECT_TRUE(RegisterPatchRange(r, buffer_, 0, 16));
  ASSERT_EQ(r.patchRangeCount, 1u);
  EXPECT_EQ(r.patches.ranges[0].start, bytes_.data());
  EXPECT_EQ(r.patches.ranges[0].end, bytes_.data() + 48);
  // Bytes 40 to 44 lie inside the merged range 0 to 48.
  EXPECT_FALSE(RegisterPatchRange(r, buffer_, 40, 4));
  EXPECT_FALSE(r.patchAllowed);
  EXPECT_TRUE(r.patchConflict);
}

TEST_F(PatchRanges, AFullTableForbidsPatching) {
  CaptureReplayRecord& r = *record_;
  // Eight bytes in every 64 never touch, so each range needs an entry of its own.
  for (size_t i = 0; i < capture::PatchUploads::kMaxRanges; ++i) ASSERT_TRUE(RegisterPatchRange(r, buffer_, 64 * i, 8));
  EXPECT_FALSE(RegisterPatchRange(r, buffer_, 64 * 100, 8));
  EXPECT_FALSE(r.patchAllowed);
}

TEST_F(PatchRanges, UploadsOfOneBufferMergeWhenCloseAndAreCountedWhenFlushed) {
  CaptureReplayRecord& r = *record_;
  const struct {
    size_t gap;
    size_t uploads;
  } kCases[] = {{4080, 1}, {4096, 2}};
  for (const auto& c : kCases) {
    // Drops the previous case's queue unflushed, so the totals below count only the last case: two
    // uploads of 16 bytes.
    r.patches.uploadCount = 0;
    capture::QueuePatchUpload(r, buffer_, 0, 16);
    capture::QueuePatchUpload(r, buffer_, 16 + c.gap, 16);
    EXPECT_EQ(r.patches.uploadCount, c.uploads) << c.gap;
  }
  EXPECT_TRUE(r.captureFlags.any(capture::CaptureFlag::UploadsQueued));
  capture::FlushPatchUploads(r);
  EXPECT_EQ(r.patches.uploadCount, 0u);
  EXPECT_EQ(r.uploadCount, 2u);
  EXPECT_EQ(r.uploadBytes, 32u);
  EXPECT_FALSE(r.captureFlags.any(capture::CaptureFlag::UploadsQueued));
}

}  // namespace
}  // namespace vek::test
