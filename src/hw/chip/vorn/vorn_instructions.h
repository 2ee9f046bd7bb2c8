#pragma once

#include <cstdint>
#include <span>

#include "base/flags.h"
#include "hw/chip/instruction_info.h"

/// The machine operations of Vorn, made from the rows of vorn_instructions.def: the opcode enumerations of the
/// vertex and pixel units' words and what each operation is.
namespace vek::vorn {

/// The instruction word whose field holds an operation's code.
enum class WordForm : uint8_t {
  VertexOperation,  ///< The operation word of a vertex instruction, or the word of a packed scalar operation.
  PixelRgb,         ///< The RGB instruction word, or the unified class's RGB opcode field.
  PixelAlpha,
  PixelTexture,
  PixelAlu,  ///< Both instruction words of an ALU instruction.
  PixelFlow,
};

/// Where an operation runs.
enum class Unit : uint8_t { Vector, Math, Rgb, Alpha, Texture, PreSubtract, Flow };

enum class OpFlag : uint8_t {
  None = 0,
  SetsPredicate = 0x1,  ///< Its result is a predicate counter: 0 where the vertex runs.
  LoadsAddress = 0x2,   ///< It writes the address register.
  GivesVector = 0x4,    ///< A math operation whose channels differ.
  KeepsPrevious = 0x8,  ///< Where its condition fails the destination keeps what it held.
  Dot = 0x10,           ///< A dot product of the RGB unit, which the alpha unit's Dot copies.
  Kills = 0x20,
  UnifiedOnly = 0x40,  ///< Only the unified class's pixel unit has it.
};
VEK_FLAGS(OpFlag);

namespace vertex {
enum class VectorOp : uint8_t {
#define VECTOR_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/vorn/vorn_instructions.def"
};
enum class MathOp : uint8_t {
#define MATH_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/vorn/vorn_instructions.def"
};
}  // namespace vertex

namespace pixel {
enum class RgbOp : uint8_t {
#define RGB_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/vorn/vorn_instructions.def"
};
enum class AlphaOp : uint8_t {
#define ALPHA_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/vorn/vorn_instructions.def"
};
enum class TextureOpcode : uint8_t {
#define TEXTURE_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/vorn/vorn_instructions.def"
};
enum class PreSubtract : uint8_t {
#define PRESUB_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/vorn/vorn_instructions.def"
};
namespace unified {
enum class FlowOp : uint8_t {
#define FLOW_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/vorn/vorn_instructions.def"
};
}  // namespace unified
}  // namespace pixel

template <class Op>
using OpInfo = InstructionInfo<Op, WordForm, Unit, OpFlag>;

/// Null for an opcode that the unit lacks.
const OpInfo<vertex::VectorOp>* Lookup(vertex::VectorOp op);
const OpInfo<vertex::MathOp>* Lookup(vertex::MathOp op);
const OpInfo<pixel::RgbOp>* Lookup(pixel::RgbOp op);
const OpInfo<pixel::AlphaOp>* Lookup(pixel::AlphaOp op);
const OpInfo<pixel::TextureOpcode>* Lookup(pixel::TextureOpcode op);
const OpInfo<pixel::PreSubtract>* Lookup(pixel::PreSubtract op);
const OpInfo<pixel::unified::FlowOp>* Lookup(pixel::unified::FlowOp op);

/// Every row of one kind, in the order of the table.
template <class Op>
std::span<const OpInfo<Op>> AllOps();

}  // namespace vek::vorn
