/*
 * Recognises pixel programs that do no more than copy a texel, so that a caller can tell them from
 * programs that compute something. The program is first flattened into one list of instructions,
 * which must be a sample followed by one ALU instruction. The sample has to write its whole result
 * in order, and the ALU instruction has to export that same register unchanged. Last, the
 * coordinate register is traced back to the single input that fills it.
 */
#include "gpu/vorn/pixel/passed_through_texel.h"

#include <algorithm>

#include "base/bits.h"

namespace vek::gpu::vorn {
namespace {

// Two bits for each channel, lowest first: 0xE4 is 11 10 01 00, so channel n takes component n.
constexpr uint8_t kInOrder = 0xE4;

/// The instructions of a program that runs straight through: its nodes in order, or the unified class's code up to
/// its end, with no flow.
std::optional<std::vector<PixelInstruction>> StraightCode(const PixelProgram& program) {
  // Textures go before ALU instructions within a node, the order in which `PixelCore::runNodes`
  // runs them. Unified code that reaches the end of the memory without an ending instruction gives
  // nothing.
  std::vector<PixelInstruction> code;
  if (program.unitClass() == PixelUnitClass::Unified) {
    for (uint32_t address = 0; address < program.code().size(); ++address) {
      if (std::holds_alternative<PixelFlow>(program.code()[address])) return std::nullopt;
      code.push_back(program.code()[address]);
      if (program.endsProgram(address)) return code;
    }
    return std::nullopt;
  }
  for (const PixelNode& node : program.nodes()) {
    for (uint32_t t = 0; t < node.textureCount; ++t) code.emplace_back(program.textures()[node.firstTexture + t]);
    for (uint32_t a = 0; a < node.aluCount; ++a) code.emplace_back(program.alus()[node.firstAlu + a]);
  }
  return code;
}

/// The RGB unit's arguments read three channels, the alpha unit's the first.
bool ReadsTexel(const PixelArgument& argument, const std::array<PixelSource, 3>& sources, uint8_t texel, bool alpha) {
  // A slot past the three sources names the pre-subtract result, which is no plain register, so it
  // is refused along with any modifier.
  if (argument.slot >= sources.size() || argument.modifier != 0) return false;
  const PixelSource& source = sources[argument.slot];
  if (source.kind != PixelSource::Kind::Temporary || source.index != texel) return false;
  return alpha ? argument.channels[0] == Channel::W
               : std::ranges::equal(argument.channels, std::array{Channel::X, Channel::Y, Channel::Z});
}

bool ReadsConstant(const PixelArgument& argument, Channel value, bool alpha) {
  return argument.modifier == 0 && std::all_of(argument.channels.begin(), argument.channels.begin() + (alpha ? 1 : 3),
                                               [value](Channel channel) { return channel == value; });
}

/// texel * 1 + 0, which gives a texel of a normalised format back as it was.
bool MovesTexel(const PixelUnitOp& op, const std::array<PixelSource, 3>& sources, uint8_t texel, bool alpha) {
  // The product may name the texel first or second, so both orders are tried.
  const auto& [a, b, c] = op.arguments;
  return op.opcode == 0 && op.scale == 1 && ReadsConstant(c, Channel::Zero, alpha) &&
         ((ReadsTexel(a, sources, texel, alpha) && ReadsConstant(b, Channel::One, alpha)) ||
          (ReadsConstant(a, Channel::One, alpha) && ReadsTexel(b, sources, texel, alpha)));
}

// The opcode test in `MovesTexel` compares with 0 for both units; the assertion holds that 0 to
// multiply-add in each of them.
bool ExportsTexel(const PixelAlu& alu, uint8_t texel) {
  static_assert(static_cast<uint8_t>(RgbOp::MultiplyAdd) == 0 && static_cast<uint8_t>(AlphaOp::MultiplyAdd) == 0);
  return alu.rgbExportMask == 7 && alu.alphaExports && alu.rgbExportIndex == 0 && alu.alphaExportIndex == 0 &&
         !alu.exportsDepth && alu.rgbPredicateSelect == 0 && alu.alphaPredicateSelect == 0 && !alu.flowPredicateWrite &&
         MovesTexel(alu.rgb, alu.rgbSources, texel, false) && MovesTexel(alu.alpha, alu.alphaSources, texel, true);
}

/// The one input that lands in `reg`.
std::optional<unsigned> InputIn(const PixelProgram& program, uint8_t reg) {
  // A register that two inputs share, or that the facing value also lands in, has no single origin
  // and gives nothing.
  std::optional<unsigned> found;
  for (unsigned n = 0; program.inputRegister(n); ++n) {
    if (*program.inputRegister(n) != reg) continue;
    if (found) return std::nullopt;
    found = n;
  }
  if (program.facing() && program.facing()->reg == reg) return std::nullopt;
  return found;
}

}  // namespace

std::optional<PassedThroughTexel> FindPassedThroughTexel(const PixelProgram& program) {
  const std::optional<std::vector<PixelInstruction>> code = StraightCode(program);
  if (!code || code->size() != 2) return std::nullopt;
  const auto* sample = std::get_if<PixelTexture>(&(*code)[0]);
  const auto* alu = std::get_if<PixelAlu>(&(*code)[1]);
  if (sample == nullptr || alu == nullptr || sample->opcode != TextureOpcode::Sample ||
      sample->destination.loopRelative || sample->coordinate.loopRelative || sample->resultSwizzle != kInOrder ||
      sample->writeMask != 15 || !ExportsTexel(*alu, sample->destination.number))
    return std::nullopt;
  const std::optional<unsigned> input = InputIn(program, sample->coordinate.number);
  if (!input) return std::nullopt;
  // The lowest two bits of the coordinate swizzle pick s and the next two t: a swizzle of 0xE4
  // gives components 0 and 1.
  return PassedThroughTexel{.sample = *sample,
                            .input = *input,
                            .components = {static_cast<uint8_t>(ExtractBits(sample->coordinateSwizzle, 0, 2)),
                                           static_cast<uint8_t>(ExtractBits(sample->coordinateSwizzle, 2, 2))}};
}

}  // namespace vek::gpu::vorn
