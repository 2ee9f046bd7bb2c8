/*
 * Sets up, resizes and frees the memory that a run works on, and takes the constants, streams and
 * viewport that callers hand over between runs. One work block holds the register image with a run
 * record behind it, and `regTypeBase` holds the byte offset of each register file in that image.
 * `InitJitState` has to succeed before the uploads, since they write through `registerImage` and
 * `runRecord`. A resize can replace the block, so pointers into it do not outlive
 * `ResizeWorkMemory`.
 */
#include "jit/state.h"

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "jit/jit_context.h"
#include "jit/jit_operand.h"

namespace vek::jit {
namespace {

constexpr uint32_t kRunRecordSize = sizeof(JitRunRecord);
constexpr uint32_t kPoolBytes = 4096;
constexpr uint32_t kLiteralBytes = 16384;
constexpr uint32_t kLookupBytes = 65536;
constexpr uint32_t kBufferBytes = 65536;
// Covers the constant pool and the literals, 4096 + 16384 = 20480 bytes. The 464 bytes beyond them
// absorb the padding of `LayoutRegisterFile`, which rounds up at most four times by at most 63
// bytes.
constexpr uint32_t kFixedImageBytes = 20944;

uint32_t A64(uint32_t value) { return AlignUp<uint32_t>(value, 64); }

/// Layout B keeps constant buffers where layout A keeps banks of constants.
bool LayoutB(const JitState& state) { return state.limits.constBankCount == 0; }

// Gives 6 for (1, 3) and 5 for (3, 1), which is what two series need when a takes the even places
// and b the odd ones. With both counts 0 the first branch answers 0, so the unsigned `2 * a - 1`
// cannot wrap.
uint32_t SlotCount(uint32_t a, uint32_t b) { return b >= a ? 2 * b : 2 * a - 1; }

// Must add up to at least what `LayoutRegisterFile` hands out: a file added or widened there needs
// its bytes here too, or the last file runs into the run record. With the default limits as
// `InitJitState` raises them, 4192 registers of 64 bytes, 33408 bytes of constants, address
// registers and counters and the fixed part make 322640.
uint32_t ImageSize(const JitState& state, uint32_t slots) {
  const JitLimits& limits = state.limits;
  uint32_t registers = limits.outputRegCount + limits.tempRegCount + limits.vertexRegCount;
  uint32_t extra;
  if (LayoutB(state)) {
    // Layout B has six sets of vertex registers; the sum above already holds one.
    registers += 5 * limits.vertexRegCount;
    // The one extra unit is the lookup table. Buffers are counted in `kLookupBytes` as well, which
    // holds only while `kBufferBytes` has the same value.
    extra = (slots + 1) * kLookupBytes;
  } else {
    extra = (limits.floatConstCount * limits.constBankCount + limits.addrRegCount) * state.regStride +
            (limits.boolConstCount + (limits.intConstCount + 2 * limits.indexRegCount) * 4) * 4;
  }
  return state.regStride * registers + kFixedImageBytes + extra;
}

// Each file starts where the previous one ends, so the order of the steps is the order in memory.
// It reads only `limits` and `regStride`, which must be final by then.
void LayoutRegisterFile(JitState& state) {
  const JitLimits& limits = state.limits;
  // A file that stays at -1 has no place in this layout. The constant uploads test for that and
  // refuse, as they do for float and integer constants in layout B.
  state.regTypeBase.fill(-1);
  state.regTypeBase[kConstantPoolFile] = state.regTypeBase[kImmediateFile] = 0;
  const auto set = [&](uint32_t file, uint32_t offset) { state.regTypeBase[file] = static_cast<int32_t>(offset); };
  const uint32_t stride = state.regStride;
  const uint32_t vertexBytes = limits.vertexRegCount * stride * (LayoutB(state) ? 6 : 1);
  uint32_t vertex;
  if (!LayoutB(state)) {
    set(kConstFloatFile, kPoolBytes);
    const uint32_t address = kPoolBytes + limits.constBankCount * limits.floatConstCount * stride;
    set(kAddressFile, address);
    const uint32_t ints = address + limits.addrRegCount * stride;
    set(kConstIntFile, ints);
    const uint32_t bools = ints + limits.intConstCount * 16;
    set(kConstBoolFile, bools);
    const uint32_t counters = bools + limits.boolConstCount * 4;
    set(kLoopCounterFile, counters);
    vertex = A64(counters + limits.indexRegCount * 32);
  } else {
    vertex = kPoolBytes;
  }
  set(kVertexFile, vertex);
  const uint32_t outputs = A64(vertex + vertexBytes);
  set(kOutputFile, outputs);
  const uint32_t temps = A64(outputs + limits.outputRegCount * stride);
  set(kTempFile, temps);
  const uint32_t literals = A64(temps + limits.tempRegCount * stride);
  set(kLiteralFile, literals);
  // These come last, so no offset depends on the number of constant buffers, and a resize for
  // other counts leaves every file where it was.
  if (LayoutB(state)) {
    set(kLookupTableFile, literals + kLiteralBytes);
    set(kConstBufferFile, literals + kLiteralBytes + kLookupBytes);
  }
}

// Fills the numbered 16-byte entries at the start of the image; entry 72, for example, begins at
// byte 1152. The tables follow each other without a gap in many places: the 14 floats from 72 end
// at 85, right before the doubles at 86, so a longer table would collide with its neighbour.
void InitConstantPool(JitState& state, std::byte* image) {
  // Repeats one 4-byte value in every lane of an entry. The copy length is fixed, so the argument
  // has to be exactly 4 bytes wide; doubles are therefore written by the loop over pairs.
  const auto put = [&](unsigned entry, auto value) {
    for (unsigned l = 0; l < state.laneCount; ++l) std::memcpy(image + 16 * entry + 4 * l, &value, 4);
  };
  const float floats72[] = {-1.0f, -0.5f, 0.0f,       0.5f,   0.25f,   0.125f,      1.0f,
                            2.0f,  3.0f,  1.4426950f, 127.0f, -127.0f, 16777216.0f, -16777216.0f};
  for (unsigned i = 0; i < std::size(floats72); ++i) put(72 + i, floats72[i]);
  for (unsigned pair = 0; pair < state.laneCount / 2; ++pair) {
    const double values[] = {-2147483648.0, 2147483648.0};
    for (unsigned i = 0; i < 2; ++i) std::memcpy(image + 16 * (86 + i) + 8 * pair, &values[i], 8);
    const double more[] = {1.0 / 4294967295.0, 1.0};
    for (unsigned i = 0; i < 2; ++i) std::memcpy(image + 16 * (172 + i) + 8 * pair, &more[i], 8);
  }
  const uint32_t words88[] = {0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0x007FFFFF,
                              0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 1,          0x7F,       0xFF};
  for (unsigned i = 0; i < std::size(words88); ++i) put(88 + i, words88[i]);
  const JitLimits& limits = state.limits;
  // These are the limits after `InitJitState` has raised them: a descriptor's 4096 temporaries and
  // 256 float constants appear as 4128 and 257.
  const uint32_t words100[] = {limits.tempRegCount,        limits.poolWord1,           limits.outputRegCount,
                               16 * limits.vertexRegCount, 16 * limits.outputRegCount, 16 * limits.floatConstCount};
  for (unsigned i = 0; i < std::size(words100); ++i) put(100 + i, words100[i]);
  put(106, -static_cast<float>(limits.floatConstCount + 1));
  put(107, static_cast<float>(limits.floatConstCount + 1));
  const float floats108[] = {12582912.0f, 2147483520.0f, -2147483648.0f, 4294967040.0f, 3.1415927f,
                             1.5707964f,  6.2831855f,    0.15915494f,    255.0f};
  for (unsigned i = 0; i < std::size(floats108); ++i) put(108 + i, floats108[i]);
  const uint32_t words117[] = {0x3B808081, 0x38000100, 0x37800080, 0x3B004020, 0x3FF,      0x38000000,
                               0x7FFF,     0x39658676, 0x411F4C41, 0x40BAAB90, 0x416BE2A7, 0x404A5B25,
                               0x41F8FE67, 0xC0559A44, 0xC0277093, 0xBC14E9A4, 0xAF928DCE, 0x3FF09864,
                               0x401CB5BA, 0xBF6EF637, 0x40841EE4, 0xC07D2EE3, 0x40C00A9A, 0x2F309231,
                               0xC2367112, 0x43B06025, 0xC1D2491B, 0x45DCAF16, 0xC2A83530, 0x451C3B82};
  for (unsigned i = 0; i < std::size(words117); ++i) put(117 + i, words117[i]);
  // Entries 147 to 162 get the powers of two from 2 to 65536.
  for (unsigned i = 0; i < 16; ++i) put(147 + i, uint32_t{2} << i);
  put(163, uint32_t{1});
  put(165, limits.floatConstCount);
  const uint32_t words166[] = {0x3C010204, 0x30000000, 0x2F800000, 0x4F000000};
  for (unsigned i = 0; i < std::size(words166); ++i) put(166 + i, words166[i]);
  // The one entry whose lanes differ: each lane holds its own number, 0 to 3.
  for (uint32_t l = 0; l < 4; ++l) std::memcpy(image + 16 * 170 + 4 * l, &l, 4);
  put(171, state.laneCount);
  // The last float constant is the one that `InitJitState` adds. `UploadFloatConstants` keeps
  // callers out of it, so the zeros written here stay. The offset needs a finished layout.
  if (limits.floatConstCount && state.regTypeBase[kConstFloatFile] >= 0) {
    const uint32_t last = JitDecodeOperand(state, JitOperandWord::Make(kConstFloatFile, limits.floatConstCount - 1));
    std::memset(image + last, 0, 4 * state.laneCount);
  }
}

void FreeBuffer(JitBuffer& buffer) { JitBufferRelease(buffer); }

}  // namespace

JitResult ResizeWorkMemory(JitState& state, uint32_t countA, uint32_t countB) {
  const uint32_t slots = countA || countB ? SlotCount(countA, countB) : 0;
  // The old counts, pointers and offsets are read before the reserve and the new layout overwrite
  // them.
  const uint32_t oldSlots =
      state.constBuffers[0] || state.constBuffers[1] ? SlotCount(state.constBuffers[0], state.constBuffers[1]) : 0;
  const uint32_t image = ImageSize(state, slots);
  // The record starts on a 64-byte boundary behind the image: an image of 322640 bytes puts it at
  // 322688.
  const uint32_t total = A64(image) + kRunRecordSize;
  std::byte* old = state.workMemory.data;
  const JitRunRecord* oldRecord = state.runRecord[0];
  const int32_t oldBuffers = state.regTypeBase[kConstBufferFile];
  const uint32_t oldImage = state.imageSize;
  if (JitBufferReserve(state.workMemory, total) != JitResult::Ok) {
    // The work memory's blocks are ours to free, also the one that could not grow.
    if (old) JitFree(*state.workMemory.callbacks, old);
    // These pointers lead into the block just freed.
    state.registerImage = {};
    state.runRecord = {};
    return JitResult::OutOfMemory;
  }
  std::byte* block = state.workMemory.data;
  state.registerImage[0] = block;
  state.runRecord[0] = reinterpret_cast<JitRunRecord*>(block + A64(image));
  // Only a new block is cleared; one that stayed in place still holds live constants.
  if (block != old) std::memset(block, 0, total);
  LayoutRegisterFile(state);
  if (block != old && old) {
    // Everything in front of the constant buffers stays where it was; the buffers move with the lookup table.
    const int32_t buffers = state.regTypeBase[kConstBufferFile];
    const uint32_t kept = std::min(oldImage, buffers >= 0 ? static_cast<uint32_t>(buffers) : image);
    std::memcpy(block, old, std::min(kept, image));
    // Copies the buffers that both layouts have: going from counts (1, 1) to (3, 1) means 2 and 5
    // slots, so two buffers of 65536 bytes move and the other three stay zero.
    if (oldBuffers >= 0 && buffers >= 0)
      std::memcpy(block + buffers, old + oldBuffers, size_t{std::min(slots, oldSlots)} * kBufferBytes);
    // The record's offset depends on the image size, so the copy of the image does not bring it
    // along.
    if (oldRecord) std::memcpy(state.runRecord[0], oldRecord, sizeof(JitRunRecord));
    JitFree(*state.workMemory.callbacks, old);
  }
  InitConstantPool(state, block);
  // Stored only after success, because the next resize derives the number of old slots from them.
  state.constBuffers = {countA, countB};
  state.imageSize = image;
  return JitResult::Ok;
}

JitResult InitJitState(JitState& state, const JitLimits& limits, IlInterpreter* interpreter,
                       const JitCallbacks& callbacks, uint32_t flags) {
  state.limits = limits;
  state.componentOffsetsOff = false;
  state.interpreter = interpreter;
  state.interpreterMode = interpreter != nullptr;
  // Only the address is kept, so the callbacks must outlive the state.
  state.callbacks = &callbacks;
  state.stateFlags = flags;
  state.laneCount = 4;
  state.componentShift = 4;
  state.regStride = 16 * state.laneCount;
  // The limits are raised before the first layout, because image size, offsets and pool are all
  // computed from them. The additional float constant exists only where the program has any.
  state.limits.tempRegCount += 32;
  if (state.limits.floatConstCount) state.limits.floatConstCount += 1;
  state.workBlockCount = 1;
  state.splitVertices = 256;
  state.splitVerticesAlt = 32768;
  // With this flag the old block survives a reserve that moves, and `ResizeWorkMemory` copies from
  // it and then frees it itself.
  if (JitBufferInit(state.workMemory, true, callbacks, kOwnerFreesBlock) != JitResult::Ok)
    return JitResult::OutOfMemory;
  if (ResizeWorkMemory(state, 0, 0) != JitResult::Ok) return JitResult::OutOfMemory;
  JitRunRecord& record = *state.runRecord[0];
  // Rows 4 to 9 thus start as 1, 1, 1, 0, 0, 0, the default `values` of a `JitViewportRequest`.
  for (unsigned row = 0; row < kViewportRowCount; ++row) record.viewport[row].fill(row < 7 ? 1.0f : 0.0f);
  record.planeCount = 0;
  for (JitBuffer* buffer :
       {&state.blockVertexFlags[0], &state.vertexScratch, &state.tailBuffer, &state.extraBuffer, &state.outputBuffer}) {
    if (JitBufferInit(*buffer, true, callbacks) != JitResult::Ok) return JitResult::OutOfMemory;
  }
  state.activeInputCount = state.activeOutputCount = 0;
  state.operationTable = &RunOperations(JitRunGroup::Portable);
  state.codeHeap.init(callbacks);
  return JitResult::Ok;
}

void FreeJitState(JitState& state) {
  for (JitBuffer& buffer : state.blockVertexFlags) FreeBuffer(buffer);
  for (JitBuffer* buffer :
       {&state.vertexScratch, &state.tailBuffer, &state.extraBuffer, &state.outputBuffer, &state.workMemory})
    FreeBuffer(*buffer);
  state.codeHeap.release();
  // Both arrays point into the work memory released above.
  state.registerImage = {};
  state.runRecord = {};
}

JitResult UploadFloatConstants(JitState& state, uint32_t bank, uint32_t first,
                               std::span<const std::array<float, 4>> values) {
  const uint32_t count = static_cast<uint32_t>(values.size());
  // Hides the added zero constant: a limit of 257 leaves 256 usable, so 6 values from 250 fit and
  // 7 do not. Comparing with `usable - first` avoids a sum that could wrap.
  const uint32_t usable = state.limits.floatConstCount ? state.limits.floatConstCount - 1 : 0;
  if (first > usable || count > usable - first) return JitResult::Unsupported;
  if (bank >= std::max<uint32_t>(state.limits.constBankCount, 1) || state.regTypeBase[kConstFloatFile] < 0)
    return JitResult::Unsupported;
  // The operand word names only a file and an index, so the bank can reach the decoding only
  // through the state. An empty upload still selects the bank.
  state.constBank = state.currentSlot = bank;
  if (!count) return JitResult::Ok;
  const uint32_t at = JitDecodeOperand(state, JitOperandWord::Make(kConstFloatFile, first));
  for (uint32_t block = 0; block < state.workBlockCount; ++block)
    std::memcpy(state.registerImage[block] + at, values.data(), values.size_bytes());
  return JitResult::Ok;
}

JitResult UploadIntConstants(JitState& state, uint32_t first, std::span<const std::array<int32_t, 4>> values) {
  const uint32_t count = static_cast<uint32_t>(values.size());
  if (first > state.limits.intConstCount || count > state.limits.intConstCount - first ||
      state.regTypeBase[kConstIntFile] < 0)
    return JitResult::Unsupported;
  for (uint32_t block = 0; block < state.workBlockCount; ++block) {
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t at = JitDecodeOperand(state, JitOperandWord::Make(kConstIntFile, first + k));
      std::memcpy(state.registerImage[block] + at, values[k].data(), 16);
    }
  }
  return JitResult::Ok;
}

// Keeps a dense list of the enabled slots beside the slot array. A slot enters or leaves it only
// when `enabled` changes, so rebinding an enabled slot adds no duplicate.
JitResult SetStreamSlot(JitState& state, uint32_t kind, uint32_t slot, const JitStreamSlot& record) {
  if (kind > 1) return JitResult::Unsupported;
  const uint32_t limit =
      std::min<uint32_t>(kind == 0 ? state.limits.inputSlotCount : state.limits.outputSlotCount, kStreamSlots);
  if (slot >= limit) return JitResult::Unsupported;
  JitStreamSlot& target = (kind == 0 ? state.inputSlots : state.outputSlots)[slot];
  auto& active = kind == 0 ? state.activeInputs : state.activeOutputs;
  uint32_t& count = kind == 0 ? state.activeInputCount : state.activeOutputCount;
  // Read before the new record overwrites it.
  const bool was = target.enabled;
  target = record;
  if (record.enabled && !was) {
    active[count++] = static_cast<uint8_t>(slot);
  } else if (!record.enabled && was) {
    auto* end = active.begin() + count;
    auto* found = std::find(active.begin(), end, static_cast<uint8_t>(slot));
    if (found != end) {
      // Closes the gap and keeps the order in which slots were enabled: taking 0 out of 3, 0, 5
      // leaves 3, 5.
      std::copy(found + 1, end, found);
      --count;
    }
  }
  return JitResult::Ok;
}

void SetViewport(JitState& state, const JitViewportRequest& request) {
  JitRunRecord& record = *state.runRecord[0];
  const uint32_t planes = std::min<uint32_t>(request.planeCount, kMaxUserPlanes);
  // The guard-band bit of a side is set when g x (or g y) is above w: the factors of the minimum sides are negative.
  // The clipper finds the side's plane at x + k w = 0 (minimum) or k w - x = 0 (maximum).
  const auto& s = request.scales;
  // The order becomes x minimum, x maximum, y minimum, y maximum, while `scales` begins with the x
  // maximum. Scales of 4, 2, 2, 4 give -0.5, 0.25, -0.5, 0.25. A scale must not be zero.
  const std::array<float, 4> factors{-1 / s[1], 1 / s[0], -1 / s[2], 1 / s[3]};
  // The record repeats each value in every lane, so that a whole vector of vertices can be tested
  // at once.
  for (unsigned l = 0; l < state.laneCount; ++l) {
    for (unsigned row = 0; row < 4; ++row) record.viewport[row][l] = factors[row];
    for (unsigned row = 0; row < 6; ++row) record.viewport[4 + row][l] = request.values[row];
    for (unsigned p = 0; p < planes; ++p) {
      for (unsigned c = 0; c < 4; ++c) record.planes[p][c][l] = request.planes[p][c];
    }
  }
  record.planeCount = planes;
  state.planeCount = planes;
  state.planes = request.planes;
  // Holds the factors and then the scales themselves, swapped into the same side order.
  state.viewportBlock = {factors[0], factors[1], factors[2], factors[3], s[1],  s[0],
                         s[2],       s[3],       -0.0f,      0.0f,       -0.0f, 0.0f};
  state.output = request.output;
  state.generatorWords = request.generatorWords;
  state.generatorWord = request.generatorWord;
  record.acquireImage = request.acquireImage;
  record.releaseImage = request.releaseImage;
  state.operationWord = request.operationWord;
}

}  // namespace vek::jit
