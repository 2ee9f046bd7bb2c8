#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>

/// Each fuzzer defines this. It returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vek::fuzz {

inline void Require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzzer: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

/// Hands an input out word by word, and zeros once it is used up.
class WordReader {
 public:
  WordReader(const uint8_t* data, size_t size) : rest_(data, size) {}

  bool empty() const { return rest_.size() < sizeof(uint32_t); }
  uint32_t next() {
    uint32_t word = 0;
    if (empty()) return word;
    std::memcpy(&word, rest_.data(), sizeof word);
    rest_ = rest_.subspan(sizeof word);
    return word;
  }

 private:
  std::span<const uint8_t> rest_;
};

/// An empty root folder for the platform layer, so that an input reads and writes no file of the user's.
class PrivateRoot {
 public:
  PrivateRoot() : path_(std::filesystem::temp_directory_path() / "vek-fuzz-XXXXXX") {
    Require(mkdtemp(path_.data()) != nullptr, "no temporary folder");
    setenv("VEK_ROOT", path_.c_str(), 1);
  }
  ~PrivateRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vek::fuzz
