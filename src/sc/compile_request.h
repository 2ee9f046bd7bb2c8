#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "hw/chip/program_record.h"
#include "hw/chip/vorn/pixel_code.h"
#include "hw/chip/vorn/vertex_code.h"
#include "il/program.h"

namespace vek {

enum class DeviceClass : uint32_t {
  Unknown = 0,
  Vorn1 = 1,
  Vorn2 = 2,
  Vorn3 = 3,
  Yolt5 = 5,
  Yolt6 = 6,
  Yolt7 = 7,
  Yolt8 = 8,
  Yolt9 = 9,
  Yolt10 = 10,
  IlOutput = 11,
};

constexpr bool IsYoltClass(DeviceClass c) { return c >= DeviceClass::Yolt5 && c <= DeviceClass::Yolt10; }
constexpr bool IsVornClass(DeviceClass c) { return c >= DeviceClass::Vorn1 && c <= DeviceClass::Vorn3; }

/// The program type of the IL header.
enum class ProgramKind : uint8_t { Vertex, Pixel, Geometry, Compute };

/// What a request may ask for; each flag changes some of the compiler's options.
enum class RequestFlag : uint8_t {
  // The drivers always set these five; the compiler does not look at them.
  Baseline0 = 0,
  Baseline1 = 1,
  Baseline2 = 2,
  Baseline3 = 3,
  Baseline4 = 4,
  WholeQuadGradients = 5,
  LowerGradientFetches = 6,
  ClearUnusedCoordinates = 7,
  ResourceWorkaround = 8,
  NoOutputPacking = 9,
  NoLateLowering = 11,
  KeepVertexInputs = 12,
  PositionOnly = 13,
  OmitPosition = 14,
  AllowSpilling = 15,
  NoIfFlattening = 16,
  FlattenNever = 17,
  FlattenByCost = 18,
  FlattenEagerly = 19,
  FlattenAlways = 20,
  NoDirectConstantReads = 22,
  NoDistribution = 23,
  NoReassociation = 24,
  InvariantResults = 25,
  PositionExportLast = 28,
  TrailingAluClause = 29,
  ConstantsThroughTextureCache = 30,
  RemapIntConstants = 31,
  PresetVertexInputs = 32,
  MergeSpecialExports = 33,
  MinimiseRegisters = 34,
  MaximiseParallelism = 35,
  NoReordering = 36,
  NoEarlyRegisters = 37,
  ScalarChannels = 38,
  NoPartialFolding = 39,
  OrderByRegisterNeed = 40,
  ArraysInRegisters = 41,
  ExpandDotProducts = 42,
  NoLoopUnrolling = 43,
  SingleChannelResources = 44,
  DeviceWorkaroundA = 45,
  CheckDeviceFeatures = 46,
  DeviceWorkaroundB = 47,
  DeviceWorkaroundC = 48,
  RelaxedFloat = 49,
  NoDerivativeHoisting = 50,
  DeriveThreadIds = 51,
  NativeThreadIds = 52,
};
using RequestFlags = std::bitset<64>;

inline constexpr int kConstantPoolSize = 256;
/// One bit for each constant register of a file.
using ConstantSet = std::bitset<kConstantPoolSize>;

/// A constant register whose value the caller knows at compile time. Booleans use word 0.
struct HostConstant {
  uint32_t index = 0;
  std::array<uint32_t, 4> bits{};
};

/// Where a Yolt vertex program sends its results.
enum class VertexOutputMode : uint8_t { Rasterizer, Ring, RasterizerWithPrimitiveId };

/// How a geometry program shares the hardware with the vertex program in front of it.
enum class LinkedMode : uint8_t { None, FirstForm, ReplicatedOutputs, PackedInput };

/// The pipeline around a Yolt program. The defaults are what OpenGL needs.
struct YoltStageSettings {
  /// The resources through which the program reads the driver's own tables.
  std::array<int, 3> internalBuffers{};
  bool fogInput = false;
  bool fogBlend = false;
  uint32_t generatedCoordinateMode = 0;
  bool primitiveIdInput = false;
  bool matchSemanticsByVector = false;
  VertexOutputMode vertexOutput = VertexOutputMode::Rasterizer;
  yolt::StreamOutSetup streamOut;
  LinkedMode linkedMode = LinkedMode::None;
  /// What a linked program adds to its resource, sampler and constant-buffer numbers.
  std::array<int, 3> linkedBases{};
  uint32_t constantFlagQueue = 0;
  int registerBudget = 128;
  int reservedRegisters = 0;
  /// Resources of one channel, whose other channels must read as (0, 0, 1).
  std::bitset<128> singleChannelResources;

  bool shareConstantLines = false;
  std::array<uint32_t, 16> relatedConstantBuffers{};
  int alternateWindowLimit = 0;
  int cycleLookahead = 0;
};

struct ShaderCompileInput {
  std::span<const uint32_t> tokens;
  RequestFlags flags;

  /// The registers that the program leaves to the compiler for constants of its own.
  ConstantSet freeFloatConstants;
  ConstantSet freeIntConstants;
  ConstantSet freeBoolConstants;

  std::span<const HostConstant> boolConstants;
  std::span<const HostConstant> intConstants;
  std::span<const HostConstant> floatConstants;

  /// Resources that the caller binds itself; their use is not reported.
  std::bitset<128> suppliedResources;
  /// The facing input is 0 or 1 instead of signed.
  bool unsignedFacing = false;

  YoltStageSettings yolt;
};

enum class ConstantKind : uint8_t { Int = 0, Float = 1, Bool = 2 };

/// A constant register that the caller must load with these values before the program runs.
struct LiteralConstant {
  ConstantKind kind = ConstantKind::Float;
  uint32_t slot = 0;
  std::array<uint32_t, 4> bits{};
};

/// One channel of a constant register that the caller must fill from its own state.
struct StateConstant {
  uint32_t slot = 0;
  uint32_t channel = 0;
  uint16_t state = 0;  ///< Which driver-supplied value, such as a texture's size.
  uint16_t index = 0;  ///< Of which stage or unit.
};

/// What a compiled program touches, so that the caller binds no more than that.
struct ProgramUsage {
  ConstantSet floatConstants;
  ConstantSet intConstants;
  ConstantSet boolConstants;
  std::bitset<128> resources;
  std::bitset<128> fetchResources;
  std::bitset<32> samplers;
  std::bitset<32> constantBuffers;
  /// For each sampler, the resources that are read through it.
  std::array<std::bitset<128>, 32> resourcesOfSampler;
  /// Resources whose texels reach the alpha of a colour output.
  std::bitset<128> alphaResources;
};

struct ShaderCompileOutput {
  ProgramKind kind = ProgramKind::Vertex;
  DeviceClass deviceClass = DeviceClass::Unknown;
  std::vector<uint32_t> code;
  std::vector<LiteralConstant> literals;
  std::vector<StateConstant> stateConstants;
  ProgramUsage usage;
  /// What the hardware needs to know to run the code. A compile for IL output has no code: its result is the
  /// optimised program as IL records, literal declarations first.
  std::variant<std::monostate, yolt::VertexStageRecord, yolt::PixelStageRecord, yolt::GeometryStageRecord,
               yolt::ComputeStageRecord, vorn::vertex::VertexStoredProgram, vorn::PixelStoredProgram, il::Program>
      record;
  std::vector<uint32_t> immediateBuffer;
};

}  // namespace vek
