/*
 * Answers questions about one instruction from its opcode, its operands and the target's
 * description. The channel queries build on one another: sourceChannelUse gives the swizzle
 * positions that a source needs for a set of written channels, sourceComponentsRead maps these
 * through the swizzle to components, and the trimming methods store the narrowed swizzle back in
 * the operand. The trimmers change the instruction; the other queries leave it as it is.
 */
#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr ChannelSet kAll = ChannelSet::all();
constexpr ChannelSet kOnlyX("x"), kOnlyZ("z"), kOnlyW("w"), kXy("xy"), kXyz("xyz");

/// Source i's entry of a list that starts at source 1.
ChannelSet Pick(int i, std::initializer_list<ChannelSet> bySource) {
  // A source past the end of the list reads nothing: with {written, kOnlyX}, source 2 gives x and
  // source 3 the empty set. There is no lower check, so i must be at least 1.
  return i <= static_cast<int>(bySource.size()) ? bySource.begin()[i - 1] : ChannelSet();
}

ChannelSet CoordinateUse(const IRInst& fetch, int i) {
  // Indexed by the numeric value of ResourceType, so the entries must keep that enum's order and a
  // new type needs one of its own.
  constexpr unsigned kByResourceType[] = {7, 1, 3, 7, 7, 3, 15, 1, 5, 7, 11, 15};
  if (TakesOffsetSource(fetch.op()) && i == fetch.numSources()) return kOnlyX;
  const ResourceType type = fetch.graph().resourceTypeOf(fetch);
  ChannelSet use = ChannelSet::fromBits(kByResourceType[static_cast<size_t>(type)]);
  // Without w here, trimming would mark that position unused although the type may yet prove to
  // need it.
  if (type == ResourceType::Unknown && fetch.graph().target().traits().projectedTextures) use.add(kW);
  return use | ExtraCoordChannels(fetch.op());
}

}  // namespace

const TargetOpcodeDesc& IRInst::desc() const { return graph_->target().describe(op()); }

bool IRInst::isDeclOrConstOp() const {
  using enum Category;
  return is(Undefined, LoadConst, LoadInterp, LoadVertex, MemInit);
}

bool IRInst::isAluOp() const {
  using enum Category;
  return is(AddressLoad, ScalarKill, Branch, Kill, Unary, Ternary, EightSource, Export, Binary, Move, Nullary);
}

bool IRInst::readsPrevValueWhereWritten() const {
  return hasPrevValue() && is(Op::CMOVEQ_V, Op::CMOVGE_V, Op::CMOVGT_V, Op::CMOVNE_V);
}

bool IRInst::isFetchOrMemoryOp() const {
  using enum Category;
  return isTextureOp() || is(BufferFetch, Store, Load, MemoryRead, ShareLoad, ShareStore);
}

bool IRInst::isComponentwise() const { return desc().has(OpFlag::Vector) && !desc().has(OpFlag::CrossChannel); }

bool IRInst::isScalarOp() const { return desc().has(OpFlag::Scalar); }

bool IRInst::isCommutative() const { return !is(Op::LOAD, Op::STORE) && desc().has(OpFlag::Commutative); }

bool IRInst::isProjectionOfOutput() const {
  if (!is(Category::Projection)) return false;
  return source(1).file() == RegFile::OutputByLoop || source(1).file() == RegFile::OutputByIndex;
}

bool IRInst::isSpecialRegProjection() const { return is(Category::Projection) && IsAddressIndexed(destIndexing()); }

bool IRInst::readsOwnSharedDest() const {
  // Walks sources_ itself, so extra sources and the previous value count as well.
  return dest.file == RegFile::Shared && std::any_of(sources_.begin(), sources_.end(), [&](const IROperand& operand) {
           return operand.file() == RegFile::Shared && operand.number() == dest.number;
         });
}

bool IRInst::isUnmodified() const {
  for (int i = 1; i <= numSources(); ++i) {
    if (source(i).hasModifier() || !source(i).swizzle.isIdentity()) return false;
  }
  return !hasResultModifier() && !dest.mask.hasConstants() && destIndexing() == Indexing::None;
}

bool IRInst::isPlainMove() const {
  return isMove() && isUnmodified() && !has(InstFlag::Pinned | InstFlag::HasPrevValue) && dest.file != RegFile::Shared;
}

ChannelSet IRInst::sourceChannelUse(int i, ChannelSet written) const {
  // Tested before the range check, so an extra source from these files also reads x alone instead
  // of being read whole.
  if (source(i).file() == RegFile::Scratch || source(i).file() == RegFile::Topology) return kOnlyX;
  if (i > numSources()) return kAll;

  switch (opcode_->channelUse) {
    case ChannelUse::PerChannel:
    case ChannelUse::ShareStore: return written;
    case ChannelUse::Scalar: return Pick(i, {kOnlyW, kOnlyX, kOnlyZ});
    case ChannelUse::Lit: return ChannelSet("xyw");
    case ChannelUse::Dot2Add: return i == 3 ? kOnlyZ : kXy;
    case ChannelUse::Dot3: return kXyz;
    // Sources pair up by channel: 1 and 2 belong to channel 0, 7 and 8 to channel 3.
    case ChannelUse::Dot4: return is(Category::EightSource) ? ChannelSet::only((i - 1) / 2) : kAll;
    // Source 1 goes by the whole write mask, so a caller that passes a narrower `written` gets no
    // smaller answer.
    case ChannelUse::Ring: return i == 1 ? writtenChannels() : kOnlyX;
    case ChannelUse::Dot3Add: return i >= 3 ? kOnlyW : kXyz;
    case ChannelUse::TextureKill: return graph_->target().traits().fetchResultSwizzles ? written : kAll;
    case ChannelUse::Coordinate: return CoordinateUse(*this, i);
    case ChannelUse::Address: return kOnlyX;
    case ChannelUse::Mix: return written & source(i).swizzle.positions();
    case ChannelUse::Load: return i == 2 ? kOnlyX : kAll;
    case ChannelUse::Store: return Pick(i, {written, kOnlyX});
    case ChannelUse::Double: return is(Op::FLT32_TO_FLT64) || (is(Op::LDEXP_64) && i != 1) ? kOnlyX : kXy;
    case ChannelUse::ShareLoad: return i == 2 ? kXy : kAll;
    case ChannelUse::Barrier: return Pick(i, {kXyz, kOnlyX});
    case ChannelUse::Scatter: return Pick(i, {kXy, kOnlyZ, kOnlyW, kAll});
    case ChannelUse::Derivative:
    case ChannelUse::All: break;
  }
  return kAll;
}

ChannelSet IRInst::sourceComponentsRead(int i, ChannelSet wanted) const {
  // Only computed channels count, as a constant in the mask reads no source. For a componentwise
  // operation with swizzle yyyy, wanting x means position x and so component y.
  return source(i).swizzle.components(sourceChannelUse(i, dest.mask.computed() & wanted));
}

void IRInst::trimSourceSwizzle(int i) {
  source(i).swizzle = source(i).swizzle.restricted(sourceChannelUse(i, dest.mask.computed()));
}

void IRInst::dropUnwrittenChannelReads() {
  // Stops at the opcode's own sources: the previous value's swizzle lists the channels read
  // through this instruction and must survive.
  for (int i = 1; i <= numSources(); ++i) trimSourceSwizzle(i);
}

}  // namespace vek::sc
