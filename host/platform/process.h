#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek::platform {

/// The name under which the OpenGL runtime registers.
inline constexpr std::string_view kRuntimeModule = "OPENGL32.DLL";

/// Finds an export of a module by name; null when there is none.
using ExportLookup = void* (*)(const char* name);

/// Makes a module's exports findable; a null lookup removes the module. Module names ignore case.
void RegisterModule(std::string_view module, ExportLookup lookup);
void* FindModuleExport(std::string_view module, const char* name);

template <class Function>
Function* FindModuleFunction(std::string_view module, const char* name) {
  return reinterpret_cast<Function*>(FindModuleExport(module, name));
}

/// The path of the running program, with backslashes; empty when it cannot be found out.
std::string ExecutablePath();

std::optional<std::string> EnvironmentVariable(const char* name);

/// Names the calling process; a child that `fork` made has its own.
uint32_t CurrentProcessId();

/// Codes for `SetThreadError`.
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr uint32_t kErrorDcNotFound = 1425;
inline constexpr uint32_t kErrorInvalidPixelFormat = 2000;

/// The calling thread's last error, which applications read with GetLastError.
void SetThreadError(uint32_t code);
uint32_t ThreadError();

/// Text for whoever debugs the process: it goes to standard error when `VEK_DEBUG_OUTPUT` is set.
void OutputDebugString(std::string_view text);

/// Ends the process at once, after one line on standard error.
[[noreturn]] void ExitProcess(int exitCode, std::string_view message);

/// A native 64-bit process that no debugger watches.
constexpr bool IsWow64Process() { return false; }
constexpr bool HasPhysicalAddressExtension() { return true; }
constexpr bool IsDebuggerPresent() { return false; }

}  // namespace vek::platform
