/*
 * Describes the four-word fetch instructions as structs whose fields functions map each member to
 * a word, a first bit and a width. Pack and Unpack run the same list, so one edit changes both
 * directions. Texture fetches, vertex fetches and memory reads share the register layout of
 * FetchRegisterFields, while shared-memory accesses have a layout of their own. The variant at the
 * end joins the four formats, and the opcode together with the memory operation tells them apart
 * when words are unpacked.
 */
#pragma once

#include <variant>

#include "hw/chip/isa/packing.h"
#include "hw/chip/isa/yolt_instructions.h"

namespace vek::yolt {

/// Compiled fetch instructions carry this in their unused fourth word.
constexpr uint32_t kFetchPadding = 0x0DEADFEC;

/// Buffer numbers of vertex fetches.
namespace buffer {
constexpr uint8_t kFirstConstantBuffer = 128;
constexpr uint8_t kImmediateConstants = 143;
constexpr uint8_t kRing = 159;
constexpr uint8_t kFirstStream = 160;
}  // namespace buffer

/// A relative register of a fetch adds the loop index.
constexpr void FetchRegisterFields(auto& w, auto& field) {
  field(w.op, 0, 0, 5);
  field(w.sourceRegister, 0, 16, 7);
  field(w.sourceRelative, 0, 23, 1);
  field(w.destRegister, 1, 0, 7);
  field(w.destRelative, 1, 7, 1);
  SelectFields(w.destSelects, field, 1, 9);
  // The whole fourth word is kept as a member, so a value other than the usual padding survives
  // unpacking and packing.
  field(w.padding, 3, 0, 32);
}

struct TextureFetch {
  FetchOp op = FetchOp::Sample;
  uint8_t resource = 0;
  uint8_t sampler = 0;
  uint8_t sourceRegister = 0;
  uint8_t destRegister = 0;
  Selects sourceSelects = kSelectXyzw;
  Selects destSelects = kSelectXyzw;
  std::array<bool, 4> normalized = {true, true, true, true};
  std::array<int8_t, 3> offsets{};  ///< In half texels.
  bool sourceRelative = false;
  bool destRelative = false;
  bool wholeQuad = false;
  uint32_t padding = kFetchPadding;

  static constexpr size_t kWords = 4;
  static constexpr void fields(auto& w, auto field) {
    FetchRegisterFields(w, field);
    field(w.wholeQuad, 0, 7, 1);
    field(w.resource, 0, 8, 8);
    for (unsigned c = 0; c < 4; ++c) field(w.normalized[c], 1, 28 + c, 1);
    // The members are signed, so Unpack extends the sign of the five bits: 0x1F becomes -1, and
    // the range is -16 to 15, or -8 to 7.5 texels.
    for (unsigned c = 0; c < 3; ++c) field(w.offsets[c], 2, 5 * c, 5);
    field(w.sampler, 2, 15, 5);
    SelectFields(w.sourceSelects, field, 2, 20);
  }
};

enum class FetchType : uint8_t { PerVertex, PerInstance, Unbiased, Memory };
enum class FetchNumber : uint8_t { Normalized, Integer, Scaled };

struct VertexFetch {
  FetchOp op = FetchOp::Vertex;
  FetchType type = FetchType::PerVertex;
  uint8_t buffer = 0;
  uint8_t sourceRegister = 0;
  uint8_t sourceChannel = 0;
  uint8_t destRegister = 0;
  Selects destSelects = kSelectXyzw;
  uint16_t byteOffset = 0;
  // A read of 16 bytes is stored as 15; six bits allow for 64 bytes at most.
  uint8_t lastByte = 0;  ///< How much this fetch, or the run of fetches that it starts, reads, less one.
  bool startsRun = true;
  bool formatFromBuffer = false;  ///< The four fields below are then ignored.
  uint8_t dataFormat = 0;
  FetchNumber number = FetchNumber::Normalized;
  bool isSigned = false;
  // With n = 8, -128 gives -1, 127 gives 1 and 0 gives 1/255, so no value of c gives exactly zero.
  bool signedWithoutZero = false;  ///< A signed normalised c becomes (2c + 1) / (2^n - 1).
  bool sourceRelative = false;
  bool destRelative = false;
  uint32_t padding = kFetchPadding;

  /// `FetchOp::Semantic` reads the two destination fields as one byte.
  constexpr uint8_t semantic() const { return destRegister | destRelative << 7; }
  // Splits the byte over the seven-bit register field and the flag beside it: 0x85 gives register
  // 5 with the flag set, and semantic() joins them to 0x85 again.
  constexpr void setSemantic(uint8_t semantic) {
    destRegister = semantic & 0x7F;
    destRelative = semantic >> 7;
  }

  static constexpr size_t kWords = 4;
  static constexpr void fields(auto& w, auto field) {
    FetchRegisterFields(w, field);
    field(w.type, 0, 5, 2);
    field(w.buffer, 0, 8, 8);
    field(w.sourceChannel, 0, 24, 2);
    field(w.lastByte, 0, 26, 6);
    field(w.formatFromBuffer, 1, 21, 1);
    field(w.dataFormat, 1, 22, 6);
    field(w.number, 1, 28, 2);
    field(w.isSigned, 1, 30, 1);
    field(w.signedWithoutZero, 1, 31, 1);
    field(w.byteOffset, 2, 0, 16);
    field(w.startsRun, 2, 19, 1);
  }
};

// The values are those of a three-bit field, in which 3 has no name. UnpackFetch takes everything
// from WriteShareIndexed upwards for a shared-memory access, so the order matters as well.
enum class MemoryOp : uint8_t {
  ReadScratch,
  ReadReduction,
  ReadScatter,
  WriteShareIndexed = 4,
  ReadShareIndexed,
  WriteShare,
  ReadShare,
};

// The memory operations below WriteShareIndexed unpack to this.
struct MemoryRead {
  FetchOp op = FetchOp::Memory;
  MemoryOp memoryOp = MemoryOp::ReadScratch;
  uint16_t base = 0;
  uint16_t arraySize = 0;
  // When set, the channel sourceChannel of the source register is added to base; otherwise the
  // listing shows base alone.
  bool indexed = false;
  uint8_t sourceRegister = 0;
  uint8_t sourceChannel = 0;
  uint8_t destRegister = 0;
  Selects destSelects = kSelectXyzw;
  bool sourceRelative = false;
  bool destRelative = false;
  FetchType type = FetchType::Memory;
  bool uncached = true;
  bool wholeElement = true;
  bool startsRun = true;
  uint32_t padding = kFetchPadding;

  static constexpr size_t kWords = 4;
  static constexpr void fields(auto& w, auto field) {
    FetchRegisterFields(w, field);
    field(w.type, 0, 5, 2);
    field(w.memoryOp, 0, 8, 3);
    field(w.uncached, 0, 11, 1);
    field(w.indexed, 0, 12, 1);
    field(w.wholeElement, 0, 13, 1);
    field(w.sourceChannel, 0, 24, 2);
    field(w.base, 2, 0, 13);
    field(w.startsRun, 2, 19, 1);
    field(w.arraySize, 2, 20, 12);
  }
};

// Stored in two bits, unlike the single relative flag of the other fetch formats.
enum class ShareIndexing : uint8_t { None, Relative, ThreadRelative };

/// A read or a write of the memory that a thread group shares.
struct ShareAccess {
  FetchOp op = FetchOp::Memory;
  MemoryOp memoryOp = MemoryOp::ReadShare;
  uint8_t sourceRegister = 0;  ///< The address of a read, the data of a write.
  ShareIndexing sourceIndexing = ShareIndexing::None;
  Selects sourceSelects{};  ///< A read uses the first two.

  uint8_t destRegister = 0;
  ShareIndexing destIndexing = ShareIndexing::None;
  // One bit for each channel, in place of the selects that other fetches have for their
  // destination.
  uint8_t destMask = 0;
  bool readEnable = true;
  uint8_t broadcast = 0;

  uint8_t writeIndex = 0;
  uint8_t writeStride = 0;
  bool writeRelativeToGroup = false;
  uint32_t padding = kFetchPadding;

  constexpr bool isRead() const { return memoryOp == MemoryOp::ReadShare || memoryOp == MemoryOp::ReadShareIndexed; }

  static constexpr size_t kWords = 4;
  static constexpr void fields(auto& w, auto field) {
    field(w.op, 0, 0, 5);
    // Must be listed before the test of isRead() below. Unpack fills members in the order of this
    // list, and with memoryOp still at its default every write would be decoded as a read.
    field(w.memoryOp, 0, 8, 3);
    field(w.sourceRegister, 0, 11, 7);
    field(w.sourceIndexing, 0, 18, 2);
    SelectFields(w.sourceSelects, field, 0, 20);
    // Reads and writes use the second word differently, so only the members of the kind at hand
    // are stored. Packing a read drops its writeIndex, and unpacking it again leaves that member
    // at 0.
    if (w.isRead()) {
      field(w.destRegister, 1, 0, 7);
      field(w.destIndexing, 1, 7, 2);
      field(w.destMask, 1, 9, 4);
      field(w.readEnable, 1, 17, 1);
      field(w.broadcast, 1, 20, 3);
    } else {
      field(w.writeIndex, 1, 0, 6);
      field(w.writeStride, 1, 16, 7);
      field(w.writeRelativeToGroup, 1, 31, 1);
    }
    field(w.padding, 3, 0, 32);
  }
};

using FetchInstruction = std::variant<TextureFetch, VertexFetch, MemoryRead, ShareAccess>;

Words<4> PackFetch(const FetchInstruction& instruction);
// Gives an instruction for any four words. Bits that the chosen format does not list are lost, and
// packing the result writes them as zero.
FetchInstruction UnpackFetch(const Words<4>& words);

}  // namespace vek::yolt
