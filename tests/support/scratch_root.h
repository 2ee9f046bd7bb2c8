#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/registry.h"

namespace vek::test {

/// An empty root folder for the platform layer, for as long as this lives.
class ScratchRoot {
 public:
  ScratchRoot() { makeFolder(); }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  ~ScratchRoot() { removeFolder(); }

  const std::string& path() const { return path_; }

  /// Takes a new empty folder and leaves the one before to its owner, as a child process does that writes files of its
  /// own beside its parent. The new folder goes with this, or with `removeFolder` in a process that ends by _exit.
  void renew() { makeFolder(); }
  void removeFolder() const {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  /// Writes a file such as "C:\Windows\vekogl.conf", making its folders.
  void write(std::string_view path, std::string_view content) const {
    platform::CreateDirectories(path.substr(0, path.find_last_of("\\/")));
    const platform::File file = platform::OpenFile(path, "wb");
    ASSERT_TRUE(file) << path;
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), file.get());
  }

  void writeRegistry(std::string_view content) const {
    write(path_ + '/' + std::string(platform::kRegistryFileName), content);
  }

 private:
  void makeFolder() {
    path_ = std::filesystem::temp_directory_path() / "vek-XXXXXX";
    EXPECT_NE(mkdtemp(path_.data()), nullptr);
    setenv("VEK_ROOT", path_.c_str(), 1);
  }

  std::string path_;
};

}  // namespace vek::test
