#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vek::test {

/// One record of the capture log, read back as the replay tool reads it.
struct CaptureRecord {
  uint32_t kind = 0;
  uint64_t sequence = 0;
  std::vector<uint8_t> payload;

  uint32_t word(size_t index) const {
    uint32_t value = 0;
    if ((index + 1) * 4 <= payload.size()) std::memcpy(&value, payload.data() + index * 4, 4);
    return value;
  }
  uint64_t u64(size_t firstWord) const { return uint64_t{word(firstWord + 1)} << 32 | word(firstWord); }
  uint32_t code() const { return word(0); }
};

/// The files of one stream in index order, from the first index on; their bytes joined.
struct CaptureStream {
  std::vector<std::string> files;
  std::string bytes;
  std::vector<CaptureRecord> records;
  bool wellFormed = true;  ///< False when the bytes end inside a record.
};

inline std::string CaptureFileName(const char* stream, uint32_t index) {
  return "c:\\PM4_LOG\\\\Test.0." + std::string(stream) + "." + std::to_string(index);
}

/// Reads "pm4_is", "pm4_cs" or "pm4_ms" from file `firstIndex` on until a file is missing, or `count` files.
inline CaptureStream ReadCaptureStream(const char* stream, uint32_t firstIndex = 0, uint32_t count = UINT32_MAX) {
  CaptureStream result;
  for (uint32_t index = firstIndex; index - firstIndex < count; ++index) {
    const auto content = platform::ReadFile(CaptureFileName(stream, index));
    if (!content) break;
    result.files.push_back(*content);
    result.bytes += *content;
  }
  const auto at = [&](size_t offset, size_t bytes) {
    uint64_t value = 0;
    std::memcpy(&value, result.bytes.data() + offset, bytes);
    return value;
  };
  for (size_t offset = 0; offset < result.bytes.size();) {
    if (result.bytes.size() - offset < 16) return result.wellFormed = false, result;
    CaptureRecord record{.kind = static_cast<uint32_t>(at(offset, 4)), .sequence = at(offset + 8, 8)};
    const size_t length = at(offset + 4, 4);
    if (result.bytes.size() - offset - 16 < length) return result.wellFormed = false, result;
    record.payload.assign(result.bytes.begin() + offset + 16, result.bytes.begin() + offset + 16 + length);
    result.records.push_back(std::move(record));
    offset += 16 + length;
  }
  return result;
}

}  // namespace vek::test
