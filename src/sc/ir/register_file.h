#pragma once

#include <cstdint>

#include "base/flags.h"

namespace vek::sc {

/// The kind of storage that an operand names.
enum class RegFile : uint8_t {
#define REG_FILE(enumerator, name, registerClass, indexing, flags) enumerator,
#include "sc/ir/register_files.def"
#undef REG_FILE
  None,
};

enum class FileFlag : uint16_t {
  NoFlags = 0,
  Variable = 0x1,  ///< Holds run-time values in a general register.
  Interface = 0x2,
  Parameter = 0x10,
  Constant = 0x40,
  Cached = 0x80,  ///< Read through the constant path, which has read limits of its own.
  Input = 0x100,
  Indexable = 0x200,
  ColorInput = 0x400,
  GenericInput = 0x800,
};
VEK_FLAGS(FileFlag);

/// Decides what a new register of the file plants in the graph; see `IRRegister`.
enum class RegisterClass : uint8_t {
  None,
  Plain,
  SystemValue,
  ThreadValue,
  Pinned,
  Constant,
  Special,
  Export,
  Input,
  Loop,
  Counter,
  Address,
  Resource,
  CallResource,
  Kcache,
  ThreadId,
};

/// For the files that stand for a relatively addressed register: which registers are addressed
/// (bits 8 and up), and whether by the loop counter (1) or by the address register (2).
enum class Indexing : uint16_t {
  None = 0,
  OutputByLoop = 0x101,
  OutputByIndex = 0x102,
  VertexByLoop = 0x201,
  TempByLoop = 0x301,
  TempByIndex = 0x302,
  ConstByLoop = 0x401,
  ConstByIndex = 0x402,
  SharedByIndex = 0x502,
};
constexpr bool IsLoopIndexed(Indexing indexing) { return (static_cast<unsigned>(indexing) & 15) == 1; }
constexpr bool IsAddressIndexed(Indexing indexing) { return (static_cast<unsigned>(indexing) & 15) == 2; }

struct RegisterFileDesc {
  const char* name;
  RegisterClass registerClass;
  Indexing indexing;
  Flags<FileFlag> flags;
};

/// `RegFile::None` has a description too, with no flags.
const RegisterFileDesc& Describe(RegFile file);

inline bool RegFileIsVariable(RegFile file) { return Describe(file).flags.any(FileFlag::Variable); }
inline bool RegFileIsConstant(RegFile file) { return Describe(file).flags.any(FileFlag::Constant); }
inline bool RegFileIsCached(RegFile file) { return Describe(file).flags.any(FileFlag::Cached); }
inline bool RegFileIsInput(RegFile file) { return Describe(file).flags.any(FileFlag::Input); }
/// The outputs that go to the clipper instead of the interpolator.
bool RegFileIsPositionLike(RegFile file);
/// Both colours become `PrimaryColor`, the other interpolated files `TexCoord`.
RegFile MapRegFileToInputClass(RegFile file);

/// What a channel of an input or output means.
enum class InputUsage : uint8_t {
  Position = 0,
  PointSize = 1,
  Color = 2,
  BackColor = 3,
  Fog = 4,
  PixelCoverage = 5,
  Generic = 6,
  PrimaryColor = 7,
  SecondaryColor = 8,
  Face = 9,
  WindowCoord = 10,
  VertexPosition = 11,
  TargetIndex = 12,
  ViewportIndex = 13,
  ClipDistance = 14,
  CullDistance = 15,
  PrimitiveId = 16,
  FrontFace = 17,
  SampleIndex = 18,
};

/// The usage that an input or output has by its file alone.
InputUsage InputDeclClassOfUsage(RegFile file);
/// The usage's code in the hardware's semantic tables.
uint8_t MapInputUsageCode(InputUsage usage);

}  // namespace vek::sc
