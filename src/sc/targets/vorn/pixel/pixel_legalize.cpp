#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/folding.h"
#include "sc/opt/peephole/mix.h"
#include "sc/opt/record_walk.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"
#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"

// Before the pixel program is paired and encoded, each instruction becomes one of the operations that the units run,
// reading its sources in a form they can express. What cannot be brought there is refused as an operation the
// machine lacks.

namespace vek::sc {
namespace {

using vorn_pixel::Form;
using vorn_pixel::OperationOf;

/// The operations of one unit that read their sources channel by channel, as their vector forms.
constexpr std::pair<Op, Op> kVectorForms[] = {
    {Op::ADD, Op::ADD_V},     {Op::MUL, Op::MUL_V},     {Op::MAX, Op::MAX_V},       {Op::MIN, Op::MIN_V},
    {Op::FRACT, Op::FRACT_V}, {Op::MOV, Op::MOV_V},     {Op::EXPORT, Op::EXPORT_V}, {Op::MAD, Op::MULADD_V},
    {Op::CNDE, Op::CNDE_V},   {Op::CNDGE, Op::CNDGE_V}, {Op::CNDGT, Op::CNDGT_V},   {Op::FLOOR, Op::FLOOR_V},
    {Op::DSX, Op::DSX_V},     {Op::DSY, Op::DSY_V},
};

/// A set of a compare as a select of 1 and 0 on the sign of a difference: which operand comes first in it, whether
/// it is tested as -|d| (equality), and which value the select takes where d >= 0.
struct CompareLowering {
  Op op;
  bool swapped;
  bool magnitude;
  float whereNotNegative;
};
constexpr CompareLowering kCompares[] = {
    {Op::SETGE_V, false, false, 1.0f},
    {Op::SETGT_V, true, false, 0.0f},
    {Op::SETE_V, false, true, 1.0f},
    {Op::SETNE_V, false, true, 0.0f},
};

using vorn_pixel::ReadsOneComponent;

IROperand Plain(IROperand operand) {
  operand.neg = operand.abs = false;
  return operand;
}

class Legalizer {
 public:
  Legalizer(FlowGraph& graph, const VornPixelCompiler& compiler) : graph_(graph), compiler_(compiler) {}

  /// Each instruction of the program is legalised as the walk reaches it, while its record is at hand; what that
  /// queues follows in the order it was queued. Steps go in front of the instruction that makes them, so the walk
  /// meets only instructions that were there when it began, as a list made beforehand would hold them. The same walk
  /// lists the MIXes, and notes the moves that scale their value as each instruction is legalised: nothing else makes
  /// one.
  void run() {
    for (IRBlock* block : graph_.blocks()) {
      ListRunAhead ahead(*block);
      for (IRInst* inst : block->instructions()) {
        ahead.step();
        if (inst->is(Category::Mix)) mixes_.push_back(inst);
        if (TakesPixelRecord(*inst) && inst->isLive()) legalize(*inst);
        noteScaledMove(*inst);
      }
    }
    do {
      while (!work_.empty()) {
        IRInst* inst = work_.front();
        work_.pop_front();
        if (!inst->isLive()) continue;
        legalize(*inst);
        noteScaledMove(*inst);
      }
    } while (lowerUnreadMixes());
    if (graph_.isOptionEnabled(Option::ForwardMoves)) forwardScaledMoves(scaledMovesInOrder());
  }

 private:
  static bool IsScaledMove(const IRInst& inst) { return inst.is(Op::MOV_V) && inst.resultShift != 0; }

  void noteScaledMove(IRInst& inst) {
    if (IsScaledMove(inst)) scaledMoves_.push_back(&inst);
  }

  /// The noted moves that still scale their value, in program order.
  std::vector<IRInst*> scaledMovesInOrder() {
    std::erase_if(scaledMoves_, [](const IRInst* move) { return !move->isLive() || !IsScaledMove(*move); });
    if (scaledMoves_.empty()) return {};
    std::unordered_map<const IRBlock*, int> blockOrder;
    for (const IRBlock* block : graph_.blocks()) blockOrder.emplace(block, static_cast<int>(blockOrder.size()));
    std::sort(scaledMoves_.begin(), scaledMoves_.end(), [&](const IRInst* a, const IRInst* b) {
      if (a->block() != b->block()) return blockOrder.at(a->block()) < blockOrder.at(b->block());
      return a != b && a->isAtOrBefore(b);
    });
    scaledMoves_.erase(std::unique(scaledMoves_.begin(), scaledMoves_.end()), scaledMoves_.end());
    return std::move(scaledMoves_);
  }

  void forwardScaledMoves(const std::vector<IRInst*>& moves) {
    for (IRInst* move : moves) {
      if (move->isLive()) forwardScaledMove(*move);
    }
  }

  [[noreturn]] void refuse() const { graph_.context().raiseError(CompileError::UnsupportedOperation); }

  /// A MIX stays where every reader's units take its sources as they stand; any other becomes moves, which are
  /// legalised in their turn. True when one did. The MIXes are those of the walk, unless a fold has made new ones.
  bool lowerUnreadMixes() {
    if (!mixesListed_) {
      mixes_.clear();
      graph_.forEachInstruction([&](IRInst* inst) {
        if (inst->is(Category::Mix)) mixes_.push_back(inst);
      });
      mixesListed_ = true;
    }
    bool lowered = false;
    for (IRInst* mix : mixes_) {
      if (!mix->isLive() || std::all_of(mix->users().begin(), mix->users().end(),
                                        [&](IRInst* user) { return readsThrough(*user, *mix); }))
        continue;
      for (IRInst* move : LowerMixToMoves(*mix, true)) work_.push_back(move);
      lowered = true;
    }
    return lowered;
  }

  /// Besides each source, the record as a whole must take what the MIX's sources bring: x, y and z of any of them
  /// come from an RGB address, whichever unit reads them, and a literal's inline floats from addresses of their own.
  bool readsThrough(const IRInst& user, const IRInst& mix) const {
    if (!TakesPixelRecord(user)) return false;
    const bool unified = compiler_.isUnified();
    for (int i = 1; i <= user.lastSource(); ++i) {
      if (user.sourceDef(i) == &mix && !vorn_pixel::ReadsThroughMix(user, i, unified)) return false;
    }
    vorn_pixel::SlotAssignment slots;
    return VornPixelTargetInfo::AddReads(user, slots, [&](const IRInst& value, Swizzle swizzle) {
      return VornPixelTargetInfo::ValueKey(value, swizzle, unified);
    });
  }

  /// A new instruction in front of `inst`, to be legalised in its turn.
  IRInst* insertBefore(IRInst& inst, IRInst* step) {
    step->liveChannels = step->writtenChannels();
    inst.block()->insertBefore(&inst, step);
    work_.push_back(step);
    return step;
  }

  IROperand inPlace(IRInst* value, ChannelSet channels) { return graph_.resultOf(value, Swizzle::inPlace(channels)); }

  void legalize(IRInst& inst) {
    if (inst.dest.mask.hasConstants() || inst.predicate != PredicateMode::Always) refuse();
    for (const auto& [scalar, vector] : kVectorForms) {
      if (inst.is(scalar)) inst.changeOpcode(vector);
    }
    if (lower(inst)) return;
    const vorn_pixel::Operation* operation = OperationOf(inst.op());
    if (!operation || (vorn_pixel::IsUnifiedOnly(*operation) && !compiler_.isUnified())) refuse();
    if (operation->form == Form::Texture) return legalizeTexture(inst);
    if (operation->form == Form::Scalar && !ReadsOneComponent(inst)) {
      IRInst* first = SplitByChannel(inst);
      for (IRInst* part = first; part != &inst; part = part->next()) work_.push_back(part);
    }
    for (int i = 1; i <= inst.numSources(); ++i) legalizeSource(inst, *operation, i);
  }

  /// Rewrites an operation that the units lack in terms of those they have; true when it did, and the rewritten
  /// instruction is queued again.
  bool lower(IRInst& inst) {
    const ChannelSet written = inst.writtenChannels();
    for (const CompareLowering& compare : kCompares) {
      if (!inst.is(compare.op)) continue;
      const IROperand a = inst.source(compare.swapped ? 2 : 1), b = inst.source(compare.swapped ? 1 : 2);
      IRInst* difference = insertBefore(inst, graph_.newValue(Op::ADD_V, {a, b.negated()}, written));
      const IROperand plain = inPlace(difference, written);
      const IROperand test = compare.magnitude ? plain.absolute().negated() : plain;
      inst.rebuildAs(Op::CNDGE_V, {test, graph_.literals.operandFor(compare.whereNotNegative),
                                   graph_.literals.operandFor(1.0f - compare.whereNotNegative)});
      return requeue(inst);
    }
    if (foldScale(inst)) return requeue(inst);
    switch (inst.op()) {
      case Op::SUB: inst.rebuildAs(Op::ADD_V, {inst.source(1), inst.source(2).negated()}); return requeue(inst);
      case Op::CNDE_V: {
        // a == 0 exactly where -|a| >= 0.
        const IROperand a = inst.source(1);
        inst.rebuildAs(Op::CNDGE_V, {Plain(a).absolute().negated(), inst.source(2), inst.source(3)});
        return requeue(inst);
      }
      case Op::CNDGT_V:
        // a > 0 exactly where -a >= 0 does not hold.
        inst.rebuildAs(Op::CNDGE_V, {inst.source(1).negated(), inst.source(3), inst.source(2)});
        return requeue(inst);
      case Op::FLOOR_V: {
        IRInst* fraction = insertBefore(inst, graph_.newValue(Op::FRACT_V, {inst.source(1)}, written));
        inst.rebuildAs(Op::ADD_V, {inst.source(1), inPlace(fraction, written).negated()});
        return requeue(inst);
      }
      case Op::CEIL: {
        // ceil(x) = x + fract(-x), which is exact.
        IRInst* fraction = insertBefore(inst, graph_.newValue(Op::FRACT_V, {inst.source(1).negated()}, written));
        inst.rebuildAs(Op::ADD_V, {inst.source(1), inPlace(fraction, written)});
        return requeue(inst);
      }
      case Op::TRUNC:
      case Op::TRUNC_V: {
        // Towards zero: the floor of a value that is not negative, the ceiling of one that is.
        const IROperand x = inst.source(1);
        IRInst* below = insertBefore(inst, graph_.newValue(Op::FRACT_V, {x}, written));
        IRInst* above = insertBefore(inst, graph_.newValue(Op::FRACT_V, {x.negated()}, written));
        IRInst* floor = insertBefore(inst, graph_.newValue(Op::ADD_V, {x, inPlace(below, written).negated()}, written));
        IRInst* ceiling = insertBefore(inst, graph_.newValue(Op::ADD_V, {x, inPlace(above, written)}, written));
        inst.rebuildAs(Op::CNDGE_V, {x, inPlace(floor, written), inPlace(ceiling, written)});
        return requeue(inst);
      }
      case Op::SQRT:
      case Op::POW: return lowerScalarChain(inst);
      case Op::KILLGT_V:
      case Op::FETCHTEXTUREMAPKILL: return lowerKill(inst);
      default: return false;
    }
  }

  /// A product with a power of two from 1/8 to 8 that the word cannot name, or a sum of a value with itself, is a
  /// move with a result scale; it saves a constant register.
  bool foldScale(IRInst& inst) {
    if (inst.resultShift != 0) return false;
    if (inst.isExport()) return scaleExportedLiteral(inst);
    if (inst.is(Op::ADD_V)) {
      const IROperand &a = inst.source(1), &b = inst.source(2);
      if (a.def() != b.def() || a.swizzle != b.swizzle || a.neg != b.neg || a.abs != b.abs || !a.def()) return false;
      if (!compiler_.acceptsResultShift(1, inst)) return false;
      inst.rebuildAs(Op::MOV_V, {a});
      inst.resultShift = 1;
      return true;
    }
    if (!inst.is(Op::MUL_V)) return false;
    for (int i = 1; i <= 2; ++i) {
      const IROperand& factor = inst.source(i);
      const std::optional<float> value = SingleLiteralValue(inst, i);
      if (!value || factor.abs) continue;
      const float scale = factor.neg ? -*value : *value;
      const float magnitude = std::fabs(scale);
      int shift = 0;
      if (std::frexp(magnitude, &shift) != 0.5f || magnitude == 1) continue;
      --shift;
      if (shift < -3 || shift > 3 || !compiler_.acceptsResultShift(shift, inst)) continue;
      const IROperand other = scale < 0 ? inst.source(3 - i).negated() : inst.source(3 - i);
      inst.rebuildAs(Op::MOV_V, {other});
      inst.resultShift = static_cast<int8_t>(shift);
      return true;
    }
    return false;
  }

  /// An export of one power of two other than 1 in every channel exports the 1 that the word names, scaled.
  bool scaleExportedLiteral(IRInst& inst) {
    if (!graph_.isOptionEnabled(Option::PresubtractRewrites)) return false;
    const std::optional<float> value = SingleLiteralValue(inst, 1);
    if (!value) return false;
    const std::optional<int> shift = ScaleToShift(*value);
    if (!shift || *shift == 0 || !compiler_.acceptsResultShift(*shift, inst)) return false;
    IROperand one = graph_.literals.operandFor(1.0f);
    one.neg = inst.source(1).neg;
    inst.setSource(1, one);
    inst.resultShift = static_cast<int8_t>(*shift);
    return true;
  }

  /// A move that only scales a value takes no record of its own when the value's operation can scale its result
  /// instead, and each other reader of the value can undo that in its own result scale. A move that reads the value
  /// in place, without modifiers, simply stands for it; one with a swizzle or modifiers goes only where each of its
  /// readers is an operation that can read the value through them.
  void forwardScaledMove(IRInst& move) {
    const int k = move.resultShift;
    const IROperand& read = move.source(1);
    IRInst* value = read.def();
    if (k == 0 || move.clamp || move.hasPrevValue() || !value) return;
    const vorn_pixel::Operation* operation = OperationOf(value->op());
    if (!operation || operation->form == Form::Texture || operation->form == Form::Kill || value->isExport() ||
        value->hasPrevValue() || value->clamp || !compiler_.acceptsResultShift(value->resultShift + k, *value))
      return;
    struct Reader {
      IRInst* inst;
      int times;
    };
    std::vector<Reader> readers;
    for (IRInst* user : value->users()) {
      if (user == &move || std::any_of(readers.begin(), readers.end(), [&](const Reader& r) { return r.inst == user; }))
        continue;
      const std::optional<int> times = scalesBy(*user, *value);
      if (!times || !compiler_.acceptsResultShift(user->resultShift - k * *times, *user)) return;
      readers.push_back({user, *times});
    }
    const bool inPlace = !read.hasModifier() &&
                         read.swizzle.restricted(move.writtenChannels()) == Swizzle::inPlace(move.writtenChannels());
    if (!inPlace && !readThroughMove(move)) return;
    for (const Reader& reader : readers)
      reader.inst->resultShift = static_cast<int8_t>(reader.inst->resultShift - k * reader.times);
    value->resultShift = static_cast<int8_t>(value->resultShift + k);
    if (inPlace) move.replaceUsesWith(value);
    move.deleteIfDead();
    ++graph_.rewriteCounts.forwardedMoves;
  }

  /// Lets every reader of the move read the move's value itself, through the move's swizzle and modifiers; false,
  /// with nothing changed, unless each reader is an operation that reads the move as a source and can read the
  /// value so.
  bool readThroughMove(IRInst& move) {
    struct Rebound {
      IRInst* reader;
      int i;
      IROperand before;
    };
    std::vector<Rebound> rebound;
    std::vector<IRInst*> readers(move.users().begin(), move.users().end());
    std::sort(readers.begin(), readers.end(), [](const IRInst* a, const IRInst* b) { return a->id() < b->id(); });
    readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
    // A sum that one operation reads may yet be its pre-subtract, which reads no absolute values.
    const auto keepsPreSubtract = [&](const IRInst& reader) {
      return !move.source(1).abs || !reader.is(Op::ADD_V) || !reader.hasSingleUse();
    };
    bool readable = std::all_of(readers.begin(), readers.end(), [&](const IRInst* reader) {
      return reader->isAluOp() && reader->prevValue() != &move && keepsPreSubtract(*reader);
    });
    for (IRInst* reader : readers) {
      for (int i = 1; readable && i <= reader->lastReadSource(); ++i) {
        if (reader->sourceDef(i) != &move) continue;
        const IROperand before = reader->source(i);
        reader->setSource(i, ThroughMove(before, move.source(1)));
        rebound.push_back({reader, i, before});
        readable = readsAsItStands(*reader, i);
      }
    }
    if (readable) return true;
    for (auto it = rebound.rbegin(); it != rebound.rend(); ++it) it->reader->setSource(it->i, it->before);
    return false;
  }

  /// What a reader of a move reads of the moved value in its place: the move's swizzle seen through the reader's, the
  /// move's modifiers first and the reader's after them.
  static IROperand ThroughMove(const IROperand& read, const IROperand& moved) {
    IROperand operand = moved.swizzled(read.swizzle);
    if (read.abs) {
      operand.abs = true;
      operand.neg = read.neg;
    } else {
      operand.neg = moved.neg != read.neg;
    }
    return operand;
  }

  /// Whether source i of a legalised operation can be read as it stands: its RGB lanes through a native triple, and
  /// one component for a scalar operation. A kill, which reads a whole register in place, takes no such read.
  bool readsAsItStands(const IRInst& reader, int i) const {
    const vorn_pixel::Operation* operation = OperationOf(reader.op());
    if (!operation || operation->form == Form::Kill || operation->form == Form::Texture) return false;
    const vorn_pixel::Lanes lanes = vorn_pixel::LanesOf(reader, *operation, i);
    if (!compiler_.isNativeSwizzle(reader.source(i).swizzle.restricted(lanes.rgb))) return false;
    return operation->form != Form::Scalar || ReadsOneComponent(reader);
  }

  static int readsOf(const IRInst& reader, const IRInst& value) {
    int reads = 0;
    for (int i = 1; i <= reader.lastReadSource(); ++i) reads += reader.sourceDef(i) == &value;
    return reads;
  }

  /// How many times a reader's result takes the scale of the value it reads: once for a move, an export, a sum of the
  /// value with itself and a product with something else, twice for a square; nothing for any other reader.
  static std::optional<int> scalesBy(const IRInst& reader, const IRInst& value) {
    if (reader.hasPrevValue() || reader.isPhi()) return std::nullopt;
    const int reads = readsOf(reader, value);
    if (reads == 0) return std::nullopt;
    if (reader.is(Op::MUL_V)) return reads;
    if (reader.is(Op::MOV_V, Op::EXPORT_V) || (reader.is(Op::ADD_V) && reads == 2)) return 1;
    return std::nullopt;
  }

  /// The value that source i reads in every channel that the instruction computes, when it reads one literal value.
  static std::optional<float> SingleLiteralValue(const IRInst& inst, int i) {
    const IRInst* def = inst.sourceDef(i);
    if (!def || !def->isLiteralConst() || def->dest.file == RegFile::ConstBuffer) return std::nullopt;
    std::optional<float> value;
    for (int component : inst.source(i).swizzle.components(inst.writtenChannels())) {
      const Literal literal = def->literal()[component];
      if (literal.type != LiteralType::Float || (value && *value != literal.asFloat())) return std::nullopt;
      value = literal.asFloat();
    }
    return value;
  }

  bool requeue(IRInst& inst) {
    work_.push_back(&inst);
    return true;
  }

  /// sqrt(x) = 1 / rsq(x), which gives 0 for 0; pow(a, b) = exp2(b * log2(a)). Each step computes one channel.
  bool lowerScalarChain(IRInst& inst) {
    if (!ReadsOneComponent(inst)) {
      IRInst* first = SplitByChannel(inst);
      for (IRInst* part = first; part != &inst; part = part->next()) work_.push_back(part);
      return requeue(inst);
    }
    const int channel = inst.writtenChannels().first();
    const WriteMask one = WriteMask::only(channel);
    const Swizzle replicated = Swizzle::replicate(channel);
    if (inst.is(Op::SQRT)) {
      IRInst* root = insertBefore(inst, graph_.newValue(Op::RECIPSQRT_IEEE, {inst.source(1)}, one));
      inst.rebuildAs(Op::RECIP_IEEE, {graph_.resultOf(root, replicated)});
      return requeue(inst);
    }
    IRInst* log = insertBefore(inst, graph_.newValue(Op::LOG_IEEE, {inst.source(1)}, one));
    IRInst* product = insertBefore(
        inst, graph_.newValue(Op::MUL_V, {graph_.resultOf(log, Swizzle::inPlace(one.written())), inst.source(2)}, one));
    inst.rebuildAs(Op::EXP, {graph_.resultOf(product, replicated)});
    return requeue(inst);
  }

  /// A kill tests every channel of a register for a negative value: the channels that the kill does not test read
  /// 1.0 there. The IL's kill tests 0 > value.
  bool lowerKill(IRInst& inst) {
    const int i = inst.is(Op::KILLGT_V) ? 2 : 1;
    ChannelSet channels = ChannelSet::all();
    if (inst.is(Op::KILLGT_V)) {
      channels = inst.writtenChannels();
      const IRInst* zero = inst.sourceDef(1);
      if (!zero || !zero->isLiteralConst() || inst.source(1).hasModifier()) refuse();
      for (int c : channels) {
        const int component = inst.source(1).swizzle[c];
        if (component >= kChannels || !zero->literal()[component].known() || !zero->literal()[component].isZero())
          refuse();
      }
    }
    if (channels == ChannelSet::all() && vorn_pixel::SourcesEncodable(inst)) return false;
    IRInst* whole = nullptr;
    if (channels != ChannelSet::all())
      whole = insertBefore(inst, graph_.newValue(Op::MOV_V, {graph_.literals.operandFor(1.0f)}, WriteMask::all()));
    IRInst* copy = graph_.newValue(Op::MOV_V, {inst.source(i)}, channels);
    if (whole) copy->setPrevValue(whole);
    insertBefore(inst, copy);
    graph_.rewriteCounts.textureSourceMoves += whole ? 2 : 1;
    inst.setSource(i, graph_.resultOf(copy));
    if (inst.hasDest) inst.dest.mask = WriteMask::all();
    return false;
  }

  /// A texture instruction reads a whole register and writes a whole one: a coordinate with a swizzle or modifiers,
  /// or a value that is not a register, goes through a move, and so does a result that lands in only some channels
  /// or with a swizzle.
  void legalizeTexture(IRInst& inst) {
    for (int i = 1; i <= vorn_pixel::TextureRegisterSources(inst); ++i) {
      // A MIX that fills channels of a value that only it reads is computed by the value's own operation, which then
      // writes every channel the texture reads and is legalised again. Only the unified class names the constants of
      // the operation's parts channel by channel: elsewhere each part would become moves, more than the one saved.
      if (IRInst* mix = inst.sourceDef(i);
          compiler_.isUnified() && mix && mix->is(Category::Mix) && CanFoldMixIntoDef(*mix)) {
        work_.push_back(FoldMixIntoDef(*mix));
        mixesListed_ = false;
      }
      if (vorn_pixel::TextureSourceInPlace(inst, i)) continue;
      const ChannelSet read = inst.sourceChannelUse(i, inst.dest.mask.computed());
      IROperand value = inst.source(i);
      value.swizzle = value.swizzle.restricted(read);
      IRInst* copy = insertBefore(inst, graph_.newValue(Op::MOV_V, {value}, read));
      inst.setSource(i, inPlace(copy, read));
      ++graph_.rewriteCounts.textureSourceMoves;
    }
    const Swizzle result = inst.fetch().resultSwizzle.restricted(inst.writtenChannels());
    if (inst.writtenChannels() == ChannelSet::all() && !inst.hasPrevValue() && result.isIdentity()) return;
    for (int c : inst.writtenChannels()) {
      if (result[c] >= kChannels) refuse();
    }
    IRInst* fetch = inst.clone();
    fetch->setNewTempDest(WriteMask::all());
    fetch->editFetch().resultSwizzle = Swizzle::identity();
    fetch->setPrevValue(nullptr);
    fetch->liveChannels = ChannelSet::all();
    inst.block()->insertBefore(&inst, fetch);
    inst.rebuildAs(Op::MOV_V, {graph_.resultOf(fetch, result)});
    inst.editFetch() = {};
    work_.push_back(&inst);
  }

  /// A source whose RGB lanes no native triple reads is gathered by moves, one for each piece of its swizzle, into a
  /// register that the instruction reads in place.
  void legalizeSource(IRInst& inst, const vorn_pixel::Operation& operation, int i) {
    const IROperand source = inst.source(i);
    const IRInst* def = source.def();
    if (!def || def->dest.file == RegFile::InlineConst || def->is(Category::Undefined)) return;
    // The unified class reads a constant by the loop index from the address itself; nothing reads one by a computed
    // index.
    if (def->dest.file == RegFile::ConstByAddress) refuse();
    if (def->dest.file == RegFile::ConstByLoop) {
      if (!compiler_.isUnified()) refuse();
      return;
    }
    const vorn_pixel::Lanes lanes = vorn_pixel::LanesOf(inst, operation, i);
    if (compiler_.isNativeSwizzle(source.swizzle.restricted(lanes.rgb))) return;
    ChannelSet used = lanes.rgb;
    if (lanes.alpha >= 0) used.add(lanes.alpha);
    const Swizzle wanted = source.swizzle.restricted(used);
    const vorn_pixel::SwizzlePieces split = vorn_pixel::SplitSwizzle(wanted);
    IRInst* last = nullptr;
    for (int k = 0; k < split.count; ++k) {
      IROperand piece = Plain(source);
      piece.swizzle = split.pieces[k];
      const ChannelSet positions = split.pieces[k].positions();
      if (positions.empty()) continue;
      IRInst* move = graph_.newValue(Op::MOV_V, {piece}, positions);
      if (last) move->setPrevValue(last);
      insertBefore(inst, move);
      last = move;
    }
    if (!last) return;
    IROperand gathered = inPlace(last, wanted.positions());
    gathered.neg = source.neg;
    gathered.abs = source.abs;
    inst.setSource(i, gathered);
  }

  FlowGraph& graph_;
  const VornPixelCompiler& compiler_;
  std::deque<IRInst*> work_;
  /// The program's MIXes in program order, while `mixesListed_`, and the moves that may scale their value.
  std::vector<IRInst*> mixes_;
  bool mixesListed_ = true;
  std::vector<IRInst*> scaledMoves_;
};

}  // namespace

void VornPixelTargetInfo::finishProgram(FlowGraph& graph) {
  nextColorChannel_ = kZ;
  Legalizer(graph, compiler_).run();
}

}  // namespace vek::sc
