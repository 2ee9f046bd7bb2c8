/*
 * Turns texture, buffer and vertex fetches, loads, stores and share accesses into machine words.
 * Fetches are gathered into clauses through clauses_, while stores, and loads on the wide layout,
 * become flow words of their own. memoryWord works out the place of a memory access for loads and
 * stores alike. lastGradients_ lets a texture fetch reuse the gradients that the one before it
 * set, and every other fetch added here clears it.
 */
#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/targets/yolt/asm/yolt_assembler.h"
#include "sc/targets/yolt/legalize.h"

namespace vek::sc {
namespace {

using namespace yolt;

// An instruction without a register result names register 0, which is left untouched because
// DestSelects then skips all channels.
uint8_t DestRegister(const IRInst& inst) {
  return inst.hasUnpinnedRegDest() ? static_cast<uint8_t>(inst.dest.number) : 0;
}

Selects DestSelects(const IRInst& inst, Swizzle result) {
  Selects selects = kSelectNothing;
  for (int c : inst.hasUnpinnedRegDest() ? inst.writtenChannels() : ChannelSet())
    selects[c] = ToSelect(result[c], Select::Skip);
  return selects;
}

// Channels that the swizzle does not take from the register and that have no select of their own
// read as zero.
Selects SourceSelects(const IRInst& inst, int i) {
  Selects selects;
  const Swizzle swizzle = inst.source(i).swizzle.filled();
  for (int c = 0; c < kChannels; ++c) selects[c] = ToSelect(swizzle[c], Select::Zero);
  return selects;
}

uint8_t IndexChannel(const IRInst& inst, int i) { return static_cast<uint8_t>(inst.source(i).swizzle[kX] % kChannels); }

/// Where in what the hardware fetches the channels of the IR's result are.
Swizzle HardwareResultOrder(const IRInst& inst, ResourceType type) {
  // Position c of the returned swizzle names the hardware channel that holds channel c of the IR's
  // result. With "yzxw" the IR's x is fetched as y, and with "xxxx" the one result of a comparison
  // is copied to all four.
  const FlowGraph& graph = inst.graph();
  if (inst.is(Category::Derivative)) return {};
  if (inst.is(Op::FETCH4, Op::FETCH4_CA)) return Swizzle("yzxw");
  if (inst.is(Op::SAMPLE_C, Op::SAMPLE_C_LZ, Op::SAMPLE_C_CA, Op::SAMPLE_CLZ_CA)) return Swizzle("xxxx");
  if (inst.is(Op::RES_INFO)) {
    // With this option emitTexture sends zero for coordinates the resource lacks, and here the
    // sizes of the missing dimensions read as zero to match.
    if (!graph.isOptionEnabled(Option::ClearUnusedCoordinates)) return {};
    if (type == ResourceType::Texture1D) return Swizzle("x0zw");
    return type == ResourceType::Texture2D || type == ResourceType::Multisample2D ? Swizzle("xy0w") : Swizzle();
  }
  const auto& singleChannel = graph.context().input().yolt.singleChannelResources;
  // A negative resource becomes a huge number in this cast and so fails the bounds test below.
  const auto resource = static_cast<size_t>(inst.fetch().resource);
  const bool single = graph.isOptionEnabled(Option::SingleChannelResources) && resource < singleChannel.size() &&
                      singleChannel[resource];
  return single ? Swizzle("x001") : Swizzle();
}

bool SameOperand(const IROperand& a, const IROperand& b) { return a.def() == b.def() && a.swizzle == b.swizzle; }

// Gradients can be reused only by the same opcode with the same two gradient operands, resource
// and sampler.
bool SameGradients(const IRInst& a, const IRInst& b) {
  return a.op() == b.op() && SameOperand(a.source(2), b.source(2)) && SameOperand(a.source(3), b.source(3)) &&
         a.fetch().resource == b.fetch().resource && a.fetch().sampler == b.fetch().sampler;
}

/// A store names its memory in its destination, a load through the chain of stores that it reads.
const IRDest& MemoryOf(const IRInst& access) { return access.isStoreOp() ? access.dest : access.sourceDef(1)->dest; }

// Shared registers are indexed relative to the thread. Other files count as relative only if they
// can be indexed at all.
ShareIndexing ShareIndexingOf(RegFile file) {
  if (file == RegFile::Shared || file == RegFile::SharedByIndex) return ShareIndexing::ThreadRelative;
  return Describe(file).indexing == Indexing::None ? ShareIndexing::None : ShareIndexing::Relative;
}

}  // namespace

void YoltAssembler::addFetch(FlowOp clause, const FetchInstruction& fetch, int reads, int writes) {
  clauses_.addFetches(clause, {&fetch, 1}, {&reads, 1}, writes);
  // Gradients set earlier are not counted on once another kind of fetch has come between.
  lastGradients_ = nullptr;
}

void YoltAssembler::emitTexture(IRInst& inst) {
  const std::optional<FetchOp> fetchOp = inst.desc().machine.as<FetchOp>();
  if (!fetchOp) emit_.context.raiseError(CompileError::UnsupportedOperation);
  const ResourceType type = graph_.resourceTypeOf(inst);
  // A fetch without a resource or sampler has a negative number, which is encoded as 0.
  TextureFetch common{.resource = static_cast<uint8_t>(std::max(inst.fetch().resource, 0)),
                      .sampler = static_cast<uint8_t>(std::max(inst.fetch().sampler, 0)),
                      .destSelects = kSelectNothing,
                      .wholeQuad = clauses_.wholeQuad};
  common.normalized.fill(inst.fetch().coordinates != CoordinateKind::Unnormalised);
  // The layer of an array is a plain number, so z stays unnormalised even when the other
  // coordinates are normalised. This holds for one-dimensional arrays too.
  if (type == ResourceType::Array1D || type == ResourceType::Array2D) common.normalized[kZ] = false;

  std::vector<int> reads;
  for (int i = 1; i <= inst.numSources(); ++i) reads.push_back(SourceRegister(inst, i));
  // Builds a fetch that reads source i, counted from one, whereas reads counts from zero. If the
  // opcode has no such source, only the common fields are set.
  const auto reading = [&](FetchOp op, int i) {
    TextureFetch fetch = common;
    fetch.op = op;
    if (i > inst.numSources()) return fetch;
    fetch.sourceRegister = static_cast<uint8_t>(reads[i - 1]);
    fetch.sourceSelects = SourceSelects(inst, i);
    return fetch;
  };

  std::vector<FetchInstruction> fetches;
  const bool hasGradients = inst.is(Category::GradientTexture);
  const bool takesOffsets = TakesOffsetSource(inst.op());
  // Gradients already set can serve again only if what is still to come fits in the open clause:
  // the sample itself, and one more fetch if offsets are set.
  const bool gradientsStand = hasGradients && lastGradients_ && SameGradients(*lastGradients_, inst) &&
                              clauses_.fetchesFit(FlowOp::TextureClause, 1 + takesOffsets, reads);
  // Sources 2 and 3 hold the gradients in x and y. Both have to be set before the sample that uses
  // them.
  for (int i = 2; i <= 3 && hasGradients && !gradientsStand; ++i) {
    TextureFetch gradient = reading(i == 2 ? FetchOp::SetGradientX : FetchOp::SetGradientY, i);
    gradient.wholeQuad = has(Option::WholeQuadGradients);
    fetches.push_back(gradient);
  }
  // The offsets are the opcode's last source, wherever that falls.
  if (takesOffsets) fetches.push_back(reading(FetchOp::SetOffsets, inst.numSources()));

  TextureFetch sample = reading(*fetchOp, 1);
  const bool flat =
      type == ResourceType::Texture1D || type == ResourceType::Texture2D || type == ResourceType::Multisample2D;
  if (flat && !inst.is(Category::Derivative) && has(Option::ClearUnusedCoordinates))
    sample.sourceSelects[kZ] = Select::Zero;
  sample.destRegister = DestRegister(inst);
  // The hardware's order is applied first, then the instruction's own result swizzle.
  sample.destSelects = DestSelects(inst, ComposeSwizzle(HardwareResultOrder(inst, type), inst.fetch().resultSwizzle));
  sample.offsets = inst.fetch().offsets;
  fetches.push_back(sample);

  // The setting fetches and their sample are handed over in one call, in the order in which they
  // must run.
  clauses_.addFetches(FlowOp::TextureClause, fetches, reads, sample.destRegister);
  // One fetch that must also run for dead pixels clears this for all that share the flag.
  clauses_.validPixelsOnly &= skipsDeadPixels(inst);
  lastGradients_ = hasGradients ? &inst : nullptr;
}

// Completes a fetch for which the caller has chosen the buffer, the offset and the size. The index
// comes from one channel of the given source.
void YoltAssembler::emitBufferFetch(IRInst& inst, int indexSource, VertexFetch fetch) {
  fetch.type = FetchType::Unbiased;
  fetch.formatFromBuffer = true;
  fetch.sourceRegister = static_cast<uint8_t>(SourceRegister(inst, indexSource));
  fetch.sourceChannel = IndexChannel(inst, indexSource);
  fetch.destRegister = DestRegister(inst);
  fetch.destSelects = DestSelects(inst, inst.fetch().resultSwizzle);
  // Only constant loads may move to a texture clause, and only with the option; other buffer
  // fetches stay in vertex clauses.
  const bool throughTextureCache =
      inst.is(Op::CB_LOAD, Op::IMMED_CONST_LOAD) && has(Option::ConstantsThroughTextureCache);
  addFetch(throughTextureCache ? FlowOp::TextureClause : FlowOp::VertexClause, fetch, fetch.sourceRegister,
           fetch.destRegister);
  clauses_.validPixelsOnly = false;
}

void YoltAssembler::emitVertexFetch(IRInst& inst) {
  // An element is four words, so element 3 starts at byte 48.
  constexpr int kElementBytes = 16;
  if (inst.is(Op::FETCHVERTEX)) {
    // A fetch by index names its stream; the others read the ring or the program's own vertex.
    const uint8_t stream = inst.fetch().resource >= 0
                               ? static_cast<uint8_t>(buffer::kFirstStream + inst.fetch().resource)
                           : graph_.kind() == ProgramKind::Geometry ? buffer::kRing
                                                                    : uint8_t{0};
    return emitBufferFetch(inst, 1,
                           {.buffer = stream,
                            .byteOffset = static_cast<uint16_t>(kElementBytes * inst.fetch().element),
                            .lastByte = kElementBytes - 1});
  }
  // Fetches no more than the last channel needed: if that is z, three words are read and the last
  // byte is 11. At least one word is read even if nothing is needed.
  const int words = std::max(inst.fetch().resultSwizzle.components(inst.writtenChannels()).last() + 1, 1);
  emitBufferFetch(
      inst, 1,
      {.buffer = inst.is(Op::LD_BUFFER) ? static_cast<uint8_t>(inst.fetch().resource) : buffer::kImmediateConstants,
       .lastByte = static_cast<uint8_t>(4 * words - 1)});
}

/// As a write; the caller makes a read of it.
MemoryWord YoltAssembler::memoryWord(const IRInst& access, const IRDest& memory) const {
  MemoryWord word{.lastElementWord = 3, .channelMask = static_cast<uint8_t>(access.writtenChannels().bits())};
  int base = 0;
  if (memory.file == RegFile::Scratch) {
    if (graph_.tempArrays.totalSize() > compiler_.limits().scratchElements) {
      emit_.context.raiseError(CompileError::OutOfRegisters);
    }
    // An array of 4 elements at base 10 ends at element 13. The limit set below is that element's
    // number in the whole of scratch memory, not the array's length.
    base = graph_.tempArrays.base(memory.number);
    // An index beyond its array must not reach the arrays behind it, least of all the spilled values.
    word.arraySize = static_cast<uint16_t>(std::max(base + graph_.tempArrays.size(memory.number) - 1, 0));
  } else {
    word.op = memory.file == RegFile::Global ? FlowOp::Scatter : FlowOp::Reduction;
  }

  // A constant index is folded into the base, so element 2 of an array at base 10 becomes 12. Any
  // other index stays in a register, which for loads and stores alike is source 2.
  const auto element = ConstantElementIndex(access);
  word.base = static_cast<uint16_t>(base + element.value_or(0));
  if (!element) {
    word.type = MemoryAccess::WriteIndexed;
    word.indexRegister = static_cast<uint8_t>(SourceRegister(access, 2));
  }
  return word;
}

void YoltAssembler::emitLoad(IRInst& inst) {
  const IRDest& memory = MemoryOf(inst);
  // Constant buffers are read by a buffer fetch of one whole element, with the index in source 2.
  if (memory.file == RegFile::ConstBuffer) {
    return emitBufferFetch(
        inst, 2, {.buffer = static_cast<uint8_t>(buffer::kFirstConstantBuffer + memory.number), .lastByte = 15});
  }
  // The narrow layout reads memory through a fetch. emitMemoryRead sends the wide layout back
  // here, and as the two tests exclude each other the pair cannot call itself endlessly.
  if (compiler_.aluLayout() == AluLayout::Narrow) return emitMemoryRead(inst);
  MemoryWord word = memoryWord(inst, memory);
  word.type = word.indexed() ? MemoryAccess::ReadIndexed : MemoryAccess::Read;
  word.dataRegister = DestRegister(inst);
  addFlow(word);
}

void YoltAssembler::emitMemoryRead(IRInst& inst) {
  if (compiler_.aluLayout() == AluLayout::Wide) return emitLoad(inst);
  // The wait goes into the flow ahead of the read, which could otherwise overtake the stores it
  // depends on.
  if (inst.has(InstFlag::WaitForStores)) addFlow(ControlWord{.op = FlowOp::WaitForWrites});
  // Only the place is taken from this word; its access type serves just to tell whether it is
  // indexed.
  const MemoryWord place = memoryWord(inst, MemoryOf(inst));
  const MemoryRead read{.memoryOp = place.op == FlowOp::Scratch     ? MemoryOp::ReadScratch
                                    : place.op == FlowOp::Reduction ? MemoryOp::ReadReduction
                                                                    : MemoryOp::ReadScatter,
                        .base = place.base,
                        .arraySize = place.arraySize,
                        .indexed = place.indexed(),
                        .sourceRegister = place.indexRegister,
                        .destRegister = DestRegister(inst),
                        .destSelects = DestSelects(inst, inst.fetch().resultSwizzle)};
  addFetch(FlowOp::VertexClause, read, read.sourceRegister, read.destRegister);
}

/// A store of several registers names the further ones behind the opcode's sources; they follow the first.
void YoltAssembler::emitStore(IRInst& inst) {
  MemoryWord word = memoryWord(inst, inst.dest);
  word.dataRegister = static_cast<uint8_t>(SourceRegister(inst, 1));
  // The word names only the first register and how many follow, so the further sources must be in
  // consecutive registers, as the assertion demands.
  word.burst = static_cast<uint8_t>(inst.extraCount());
  for (int n = 1; n <= inst.extraCount(); ++n)
    VEK_ASSERT(SourceRegister(inst, inst.numSources() + n) == word.dataRegister + n);
  // On the narrow layout the read access types mark a store that is to be acknowledged. Such a
  // store no longer counts as a plain write, which also keeps it out of the merging below.
  if (compiler_.aluLayout() == AluLayout::Narrow && inst.has(InstFlag::Acknowledge)) {
    word.type = word.indexed() ? MemoryAccess::ReadIndexed : MemoryAccess::Read;
  }
  if (!extendScratchBurst(word)) addFlow(word);
}

/// Stores from consecutive registers to consecutive elements become one burst.
bool YoltAssembler::extendScratchBurst(const MemoryWord& word) {
  constexpr unsigned kMaxBurst = 15;
  clauses_.close();
  MemoryWord* before = code_.isJumpTarget() ? nullptr : code_.last<MemoryWord>();
  // Only plain writes of one register join, with the same channels and the same array limit. After
  // a word at base 4 and register 7 with burst 1, the next store must go to base 6 from register
  // 9.
  if (!before || !has(Option::MergeIndexedAccesses) || word.burst > 0 || word.op != FlowOp::Scratch ||
      before->op != FlowOp::Scratch || word.type != MemoryAccess::Write || before->type != MemoryAccess::Write ||
      before->burst >= kMaxBurst || before->channelMask != word.channelMask || before->arraySize != word.arraySize ||
      before->base + before->burst + 1 != word.base || before->dataRegister + before->burst + 1 != word.dataRegister)
    return false;
  ++before->burst;
  return true;
}

// Source 1 only tells which share is read; source 2 holds the address, of which two channels are
// used.
void YoltAssembler::emitShareRead(IRInst& inst) {
  const Selects address = SourceSelects(inst, 2);
  const ShareAccess access{
      .memoryOp = inst.source(1).file() == RegFile::LocalShare ? MemoryOp::ReadShareIndexed : MemoryOp::ReadShare,
      .sourceRegister = static_cast<uint8_t>(SourceRegister(inst, 2)),
      .sourceIndexing = ShareIndexingOf(inst.source(2).file()),
      .sourceSelects = {address[kX], address[kY]},
      .destRegister = static_cast<uint8_t>(inst.dest.number),
      .destIndexing = ShareIndexingOf(inst.dest.file),
      .destMask = static_cast<uint8_t>(inst.writtenChannels().bits()),
      .broadcast = inst.selector() != 0};
  addFetch(FlowOp::VertexClause, access, access.sourceRegister, access.destRegister);
}

void YoltAssembler::emitShareWrite(IRInst& inst) {
  ShareAccess access{
      .memoryOp = inst.dest.file == RegFile::LocalShare ? MemoryOp::WriteShareIndexed : MemoryOp::WriteShare,
      .sourceRegister = static_cast<uint8_t>(SourceRegister(inst, 1)),
      .sourceIndexing = ShareIndexingOf(inst.source(1).file()),
      .sourceSelects = SourceSelects(inst, 1),
      .writeIndex = static_cast<uint8_t>(inst.memory().element),
      .writeStride = static_cast<uint8_t>(graph_.compute.shareSize),
      .writeRelativeToGroup = inst.fetch().resource != 1 && graph_.compute.shareMode != 1};
  // Channels that are not written are skipped, so their words in the share keep what they had.
  for (int c : ~inst.writtenChannels()) access.sourceSelects[c] = Select::Skip;
  // The -1 says that no register is written.
  addFetch(FlowOp::VertexClause, access, access.sourceRegister, -1);
}

}  // namespace vek::sc
