#include "device/capture_log/capture_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace vek::device {

void CaptureFile::start(std::string_view directory, std::string_view baseName) {
  close();
  directory_ = directory;
  baseName_ = baseName;
  number_ = 0;
}

std::string CaptureFile::currentPath() const {
  // The directory ends in a separator already; the one more that the name puts after it is kept as the tools expect.
  char name[64];
  std::snprintf(name, sizeof name, "%x.%.*s.%" PRIu32, number_, static_cast<int>(streamName_.size()),
                streamName_.data(), fileIndex_);
  return directory_ + '\\' + baseName_ + '.' + name;
}

bool CaptureFile::createNext() {
  fileIndex_ = nextIndex_++;
  // Made new, never through a link: a link in the log's folder must not carry its bytes over another file.
  file_ = platform::CreateNewFile(currentPath());
  written_ = 0;
  opened_ = true;
  state_ = file_ ? State::Open : State::Closed;
  stopped_ = !file_;
  return file_ != nullptr;
}

void CaptureFile::write(std::span<const std::byte> bytes) {
  if (stopped_ || (!opened_ && !createNext())) return;
  while (!bytes.empty()) {
    size_t taken = 0;
    if (state_ == State::Open) {
      taken = std::fwrite(bytes.data(), 1, std::min<uint64_t>(bytes.size(), kCapacity - written_), file_.get());
      written_ += taken;
    }
    bytes = bytes.subspan(taken);
    if (bytes.empty()) return;
    // A file that is full, or will take no more, hands on to the next. One that was just made and took nothing
    // means the medium refuses: the stream stops rather than make files without end.
    const bool refused = taken == 0 && written_ == 0;
    file_.reset();
    state_ = State::Closed;
    if (refused || !createNext()) {
      stopped_ = true;
      return;
    }
  }
}

void CaptureFile::close() {
  file_.reset();
  state_ = State::Closed;
  opened_ = false;
  stopped_ = false;
}

}  // namespace vek::device
