#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "sc/compile_request.h"

namespace vek {

/// As `chipFamily`: take the device class from the record instead of deriving it.
inline constexpr uint32_t kExplicitDeviceClass = 0xFFFFFFFF;
/// As `chipFamily`: write optimised IL records instead of machine code.
inline constexpr uint32_t kIlOutputChipFamily = 0xFF10;

enum class HostFileMode { Read = 1, Write = 2, ReadWrite = 3 };

/// The chip that a compiler instance serves, and the services that it gets from its owner.
struct ShaderCompilerHostRecord {
  uint32_t chipFamily = 0;
  uint32_t chipRevision = 0;
  DeviceClass deviceClass = DeviceClass::Unknown;
  uint32_t vertexInstructionLimit = 0;  ///< 0 selects the device's own.
  uint32_t pixelInstructionLimit = 0;

  void* userData = nullptr;
  /// Returns memory aligned for any type, or null.
  void* (*allocate)(void* userData, size_t bytes) = nullptr;
  void (*free)(void* userData, void* memory) = nullptr;
  int (*query)(void* userData, uint32_t key, uint32_t* value) = nullptr;
  /// Optional.
  void (*debugPrint)(void* userData, const char* prefix, const char* format, va_list) = nullptr;
  void* (*open)(void* userData, const char* name, HostFileMode mode) = nullptr;
  bool (*close)(void* userData, void* file) = nullptr;
  size_t (*write)(void* userData, void* file, const void* buffer, size_t bytes) = nullptr;
  size_t (*read)(void* userData, void* file, void* buffer, size_t bytes) = nullptr;
};

enum class ShaderCompileResult : uint32_t {
  Ok = 0,
  InternalError = 1,
  OutOfMemory = 2,
  InvalidHandle = 3,
  UnmappedOperand = 4,
  ProgramTooLarge = 5,
  TextureStageOutOfRange = 6,
  LoopsTooDeep = 7,
  TooManyBoolConstants = 8,
  TooManyFloatConstants = 9,
  TooManyIntConstants = 10,
  FetchChainTooDeep = 11,
  UnsupportedChip = 12,
  UnsupportedOperation = 13,
  BadRelativeAddress = 14,
  NoPositionOutput = 15,
  NoSystemValueSlot = 16,
  UnsupportedFeature = 17,
  ThreadGroupTooLarge = 18,
  TooManyInputs = 19,
  OutOfRegisters = 20,
};

/// One compiler instance. It takes no lock and serves one compile at a time.
struct ShaderCompilerHandle;

/// Null when a required callback is missing or memory runs out. An unknown chip still gives a
/// handle, whose compiles answer `UnsupportedChip`.
ShaderCompilerHandle* ShaderCompilerCreate(const ShaderCompilerHostRecord* host);
ShaderCompileResult ShaderCompilerDestroy(ShaderCompilerHandle* handle);

/// Compiles one IL program. `output` is reset first; its code is valid only on success.
ShaderCompileResult ShaderCompilerCompile(ShaderCompilerHandle* handle, const ShaderCompileInput& input,
                                          ShaderCompileOutput& output);

inline void ShaderCompilerSetOption(RequestFlags& flags, RequestFlag flag, bool on) {
  flags.set(static_cast<size_t>(flag), on);
}
inline bool ShaderCompilerTestOption(const RequestFlags& flags, RequestFlag flag) {
  return flags.test(static_cast<size_t>(flag));
}

DeviceClass MapChipFamilyToDeviceClass(uint32_t family, uint32_t revision);

}  // namespace vek
