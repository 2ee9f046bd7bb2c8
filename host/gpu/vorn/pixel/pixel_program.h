#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gpu/vorn/pixel/pixel_memory.h"
#include "gpu/vorn/vorn_register_file.h"

/// A pixel program as the model runs it, decoded from the pixel unit's memories and registers. Every class decodes
/// into the same ALU form: each argument selects one of three source slots or the pre-subtract and reads a channel
/// code for each of its channels.
namespace vek::gpu::vorn {

using vek::vorn::pixel::AlphaOp;
using vek::vorn::pixel::PreSubtract;
using vek::vorn::pixel::RgbOp;
using vek::vorn::pixel::TextureOpcode;
using vek::vorn::pixel::unified::Channel;
using vek::vorn::pixel::unified::Compare;
using vek::vorn::pixel::unified::CounterAction;
using vek::vorn::pixel::unified::FlowOp;

struct PixelSource {
  enum class Kind : uint8_t { Temporary, ConstantByLoop, Constant, InlineFloat } kind = Kind::Temporary;
  uint16_t index = 0;
};

/// A register that an instruction writes or a texture instruction reads.
struct PixelRegister {
  uint8_t number = 0;
  bool loopRelative = false;
};

inline constexpr uint8_t kPreSubtractSlot = 3;

struct PixelArgument {
  uint8_t slot = 0;                                                              ///< 0-2, or `kPreSubtractSlot`.
  std::array<Channel, 3> channels{Channel::Zero, Channel::Zero, Channel::Zero};  ///< The alpha unit reads the first.
  uint8_t modifier = 0;
};

struct PixelUnitOp {
  uint8_t opcode = 0;  ///< An `RgbOp` or an `AlphaOp`.
  PreSubtract preSubtract = PreSubtract::OneMinusTwice;
  std::array<PixelArgument, 3> arguments{};
  float scale = 1;
  bool saturate = false;
};

/// What an instruction uses: the RGB channels and the alpha that land somewhere or set a predicate, whether it takes
/// the dot product, and the channels of each RGB argument and the alpha arguments that those read. The core works out
/// nothing else.
struct PixelAluUse {
  uint8_t rgbChannels = 0;
  bool alpha = false;
  bool dot = false;
  std::array<uint8_t, 3> rgbArguments{};
  uint8_t alphaArguments = 0;
};

struct PixelAlu {
  std::array<PixelSource, 3> rgbSources{}, alphaSources{};
  PixelUnitOp rgb, alpha;
  PixelRegister rgbDestination, alphaDestination;
  uint8_t rgbWriteMask = 0;
  bool alphaWrites = false;
  uint8_t rgbExportMask = 0;
  bool alphaExports = false;
  uint8_t rgbExportIndex = 0, alphaExportIndex = 0;
  bool exportsDepth = false;
  // The unified class's predicate: writes are kept where it holds, or where it does not when inverted.
  uint8_t rgbPredicateSelect = 0, alphaPredicateSelect = 0;
  bool rgbPredicateInverted = false, alphaPredicateInverted = false;
  /// The predicate channels that the results set, by the compare codes.
  uint8_t predicateMask = 0;
  Compare rgbCompare = Compare::EqualZero, alphaCompare = Compare::EqualZero;
  /// A write of the predicate that flow control reads: of the alpha result, or of x of the RGB result.
  bool flowPredicateWrite = false;
  bool flowPredicateOfAlpha = false;
  Compare flowCompare = Compare::EqualZero;
  /// Found from the fields above as the instruction is decoded.
  PixelAluUse use;

  /// Whether the writes hang on the predicates or set them.
  bool predicated() const {
    return flowPredicateWrite || predicateMask != 0 || rgbPredicateSelect != 0 || alphaPredicateSelect != 0;
  }
};

struct PixelTexture {
  TextureOpcode opcode = TextureOpcode::None;
  uint8_t unit = 0;
  PixelRegister destination, coordinate, gradientX, gradientY;
  /// Two bits a channel; every class but the unified one reads and writes xyzw as it is.
  uint8_t resultSwizzle = 0xE4, coordinateSwizzle = 0xE4, gradientXSwizzle = 0xE4, gradientYSwizzle = 0xE4;
  uint8_t writeMask = 15;
};

struct PixelFlow {
  FlowOp op = FlowOp::Jump;
  bool elseMark = false;
  bool any = false;
  uint8_t callStack = 0;
  CounterAction stay = CounterAction::None, jump = CounterAction::None;
  uint32_t address = 0;
  uint8_t condition = 0;
  uint8_t popCount = 0;
  uint8_t booleanRegister = 0, loopRegister = 0;
};

using PixelInstruction = std::variant<PixelAlu, PixelTexture, PixelFlow>;

/// A node of the base and extended classes: its texture instructions, then its ALU instructions.
struct PixelNode {
  uint32_t firstTexture = 0, textureCount = 0;
  uint32_t firstAlu = 0, aluCount = 0;
};

/// Where the unit writes the facing of each pixel's primitive: +1 for a front face, -1 for a back face.
struct FacingInput {
  unsigned reg = 0;
  unsigned channel = 0;
};

class PixelProgram {
 public:
  /// The program that the registers place in the memories. Instructions that use what the unit does not have are
  /// decoded as they stand; the core refuses them when they run. The unified class's instructions come from
  /// `previous` while the memory's code is still what it decoded, from the same start: a draw changes constants far
  /// more often than code. They also come from the few programs decoded before it whose words the memory holds again,
  /// as where a clear's program and a copy's take turns. The constants come from `previous` too while no constant has
  /// been written since, as a draw that changes only what the vertex unit reads keeps them all.
  static PixelProgram Decode(const PixelMemory& memory, const RegisterFile& registers,
                             const PixelProgram* previous = nullptr);

  PixelUnitClass unitClass() const { return class_; }
  const std::vector<PixelNode>& nodes() const { return nodes_; }
  const std::vector<PixelTexture>& textures() const { return textures_; }
  const std::vector<PixelAlu>& alus() const { return alus_; }
  /// The unified class's instructions, from where the program starts, and those that end it.
  const std::vector<PixelInstruction>& code() const { return unified_->code; }
  bool endsProgram(uint32_t address) const { return address < unified_->ends.size() && unified_->ends[address]; }
  /// The units that the texture instructions a run can reach name, as a mask; a unit past the last one stands out as
  /// the top bit.
  uint32_t sampledUnits() const { return class_ == PixelUnitClass::Unified ? unified_->sampledUnits : sampledUnits_; }

  /// The temporary that receives input n, or none when the program has fewer inputs.
  std::optional<unsigned> inputRegister(unsigned n) const {
    return n < inputRegisters_.size() ? std::optional<unsigned>(inputRegisters_[n]) : std::nullopt;
  }
  const std::optional<FacingInput>& facing() const { return facing_; }
  /// Constant i as a float.
  const std::array<float, 4>& constant(uint32_t i) const { return constants_->floats[i % constants_->floats.size()]; }
  uint32_t integerConstant(uint32_t i) const { return constants_->integers[i % constants_->integers.size()]; }
  uint32_t booleanConstants() const { return constants_->booleans; }
  uint64_t codeVersion() const { return codeVersion_; }

 private:
  void decodeNodes(const PixelMemory& memory, const RegisterFile& registers);
  void decodeUnified(const PixelMemory& memory, const RegisterFile& registers, const PixelProgram* previous);
  void decodeConstants(const PixelMemory& memory, const PixelProgram* previous);

  /// Shared by the programs decoded from the same code.
  struct UnifiedCode {
    uint32_t start = 0;
    std::vector<uint32_t> words;  ///< What the instructions were decoded from.
    std::vector<PixelInstruction> code;
    std::vector<bool> ends;
    uint32_t sampledUnits = 0;
  };
  /// Shared by the programs decoded from the same constants.
  struct Constants {
    uint64_t version = 0;
    std::vector<std::array<float, 4>> floats;
    std::vector<uint32_t> integers;
    uint32_t booleans = 0;
  };

  PixelUnitClass class_ = PixelUnitClass::Base;
  std::vector<PixelNode> nodes_;
  std::vector<PixelTexture> textures_;
  std::vector<PixelAlu> alus_;
  uint32_t sampledUnits_ = 0;  ///< Of the nodes' texture instructions.
  std::shared_ptr<const UnifiedCode> unified_ = std::make_shared<const UnifiedCode>();
  /// The unified code decoded last, the latest first, which the next program looks through.
  static constexpr size_t kKeptCodes = 4;
  std::array<std::shared_ptr<const UnifiedCode>, kKeptCodes> kept_;
  std::vector<unsigned> inputRegisters_;
  std::optional<FacingInput> facing_;
  std::shared_ptr<const Constants> constants_;
  uint64_t codeVersion_ = 0;
};

/// Decodes one instruction of the base and extended classes, for the printer and the tests.
PixelAlu DecodeAlu(std::span<const uint32_t, 5> words);
PixelTexture DecodeTexture(uint32_t word);
/// Decodes one six-word instruction of the unified class.
PixelInstruction DecodeUnified(std::span<const uint32_t, 6> words, bool* endsProgram = nullptr);

}  // namespace vek::gpu::vorn
