#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vek::device {

/// One stream of the capture log, cut into files of at most `capacity` bytes that a reader joins in index order. A
/// record may begin in one file and end in the next. File indices are never used twice in a process, so a stream that
/// is started again goes on in a new file and leaves what was written whole.
class CaptureFile {
 public:
  static constexpr uint64_t kCapacity = 0x400000;

  explicit CaptureFile(std::string_view streamName) : streamName_(streamName) {}

  /// Closes what is open; the next write creates "DIRECTORY\BASENAME.NUMBER.STREAM.INDEX".
  void start(std::string_view directory, std::string_view baseName);
  /// Writes nothing once a file of the stream could not be created, until the stream is closed or started again.
  void write(std::span<const std::byte> bytes);
  void close();

  /// The file that the next byte goes into, as the platform names it.
  std::string currentPath() const;

 private:
  enum class State { Open = 1, Closed = 3 };

  bool createNext();

  std::string_view streamName_;
  platform::File file_;
  uint64_t written_ = 0;
  State state_ = State::Closed;
  bool opened_ = false;
  bool stopped_ = false;
  std::string directory_;
  std::string baseName_;
  uint32_t number_ = 0;
  uint32_t fileIndex_ = 0;
  uint32_t nextIndex_ = 0;
};

}  // namespace vek::device
