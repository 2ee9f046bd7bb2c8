#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vek::platform {

inline constexpr std::string_view kWindowsDirectory = "C:\\Windows";
inline constexpr std::string_view kSystemDirectory = "C:\\Windows\\System32";

/// The folder that holds the drives and the registry: `VEK_ROOT`, or a state folder of the user.
std::string RootFolder();
/// Whether `RootFolder` would give this folder now, without allocating: for what polls a file below it.
bool IsRootFolder(std::string_view folder);

/// Maps "C:\x" and "c:/x" to c/x under the root folder, ignoring case; nothing when such a path holds "..".
/// A path without a drive letter is the host's own and stays as it is.
std::optional<std::string> HostPath(std::string_view path);

/// Whether a path names a file below the root folder: a drive path ("C:\x") without "..".
bool IsBelowRoot(std::string_view path);
/// Whether a path names a file below the process's current folder: one without a drive, not from the top of one
/// ("\x", "/x") and without "..".
bool IsBelowCurrentFolder(std::string_view path);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// Opens a file with a mode of `fopen`; null on failure.
File OpenFile(std::string_view path, const char* mode);

/// Makes a new file for writing at a drive path ("C:\x\y"), and the folders above it, going down from the root folder
/// without following a link: null where a name on the way is a link or no folder, where the file's own name is
/// anything but a regular file, or where it cannot be made. A regular file of that name is unlinked first rather than
/// truncated, so that another name of its bytes keeps them.
File CreateNewFile(std::string_view path);

/// No settings file or registry is near this large; a larger one is refused unread rather than held in memory.
inline constexpr uint64_t kLargestSettingsFile = uint64_t{16} << 20;

/// The whole content of a regular file. Nothing when there is none of that name; nothing and a line for the debugger
/// when the name is not a regular file, cannot be opened, or holds more than `largest` bytes.
std::optional<std::string> ReadFile(std::string_view path, uint64_t largest = UINT64_MAX);

/// Makes a folder and those above it; true when it exists afterwards.
bool CreateDirectories(std::string_view path);

}  // namespace vek::platform
