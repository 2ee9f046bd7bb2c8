/*
 * Decides which IR operations the pixel unit can run as they stand, and whether it can read their
 * sources directly. The table of operations is the root: a row's form, together with the channels
 * an instruction writes, gives the units it takes (UnitsOf) and the source positions that feed
 * them (LanesOf), and the read tests for swizzles, MIXes and pre-subtracts build on those two
 * answers. These functions keep no state. SlotAssignment does: it collects the reads of an
 * instruction pair and searches again for a layout of the three slots on each add that it accepts.
 * A later add may therefore move earlier values, so slotOf and the address getters are to be asked
 * once the last read is in.
 */
#include "sc/targets/vorn/pixel/pixel_operations.h"

#include <algorithm>
#include <vector>

#include "sc/ir/instruction.h"

namespace vek::sc::vorn_pixel {
namespace {

using vorn::pixel::AlphaOp;
using vorn::pixel::RgbOp;
using vorn::pixel::TextureOpcode;

// The table keeps the codes of both enums as plain bytes; IsUnifiedOnly casts them back, so a byte
// must return to the enum it came from.
constexpr uint8_t Code(RgbOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t Code(AlphaOp op) { return static_cast<uint8_t>(op); }

// The values of S1 to S3 equal the 1-based source numbers, and SourcesEncodable casts them
// straight to an index.
constexpr Arg S1 = Arg::Source1, S2 = Arg::Source2, S3 = Arg::Source3, Zero = Arg::Zero, One = Arg::One;

/// The operations the unit runs as they are; the legalisation brings the others into these forms. An add is a
/// multiply by one, a move an add of zero; a select of c >= 0 names its condition last.
constexpr Operation kOperations[] = {
    {Op::MULADD_V, Form::Plain, Code(RgbOp::MultiplyAdd), Code(AlphaOp::MultiplyAdd), {S1, S2, S3}},
    {Op::ADD_V, Form::Plain, Code(RgbOp::MultiplyAdd), Code(AlphaOp::MultiplyAdd), {S1, One, S2}},
    {Op::MUL_V, Form::Plain, Code(RgbOp::MultiplyAdd), Code(AlphaOp::MultiplyAdd), {S1, S2, Zero}},
    {Op::MOV_V, Form::Plain, Code(RgbOp::MultiplyAdd), Code(AlphaOp::MultiplyAdd), {S1, One, Zero}},
    {Op::EXPORT_V, Form::Plain, Code(RgbOp::MultiplyAdd), Code(AlphaOp::MultiplyAdd), {S1, One, Zero}},
    {Op::MAX_V, Form::Plain, Code(RgbOp::Max), Code(AlphaOp::Max), {S1, S2, Zero}},
    {Op::MIN_V, Form::Plain, Code(RgbOp::Min), Code(AlphaOp::Min), {S1, S2, Zero}},
    {Op::FRACT_V, Form::Plain, Code(RgbOp::Fraction), Code(AlphaOp::Fraction), {S1, Zero, Zero}},
    {Op::CNDGE_V, Form::Plain, Code(RgbOp::SelectNotNegative), Code(AlphaOp::SelectNotNegative), {S2, S3, S1}},
    {Op::DOT3_V, Form::Dot3, Code(RgbOp::Dot3), Code(AlphaOp::Dot), {S1, S2, Zero}},
    {Op::DOT4_V, Form::Dot4, Code(RgbOp::Dot4), Code(AlphaOp::Dot), {S1, S2, Zero}},
    {Op::DOT2ADD_V, Form::Dot2Add, Code(RgbOp::Dot2Add), Code(AlphaOp::Dot), {S1, S2, S3}},
    {Op::EXP, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Exp2), {S1, Zero, Zero}},
    {Op::LOG_CLAMP, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Log2), {S1, Zero, Zero}},
    {Op::LOG_IEEE, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Log2), {S1, Zero, Zero}},
    {Op::RECIP_CLAMP, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Reciprocal), {S1, Zero, Zero}},
    {Op::RECIP_FF, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Reciprocal), {S1, Zero, Zero}},
    {Op::RECIP_IEEE, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Reciprocal), {S1, Zero, Zero}},
    {Op::RECIPSQRT_CLAMP, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::ReciprocalRoot), {S1, Zero, Zero}},
    {Op::RECIPSQRT_FF, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::ReciprocalRoot), {S1, Zero, Zero}},
    {Op::RECIPSQRT_IEEE, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::ReciprocalRoot), {S1, Zero, Zero}},
    {Op::FETCHTEXTUREMAPKILL, Form::Kill, 0, 0, {S1, Zero, Zero}},
    // Kills where 0 > the coordinate, once the legalisation has made the coordinate a whole register.
    {Op::KILLGT_V, Form::Kill, 0, 0, {S2, Zero, Zero}},
    {Op::FETCHTEXTUREMAP, Form::Texture, 0, 0, {S1, Zero, Zero}},
    {Op::FETCHTEXTUREMAPPROJ, Form::Texture, 0, 0, {S1, Zero, Zero}},
    {Op::FETCHTEXTUREMAPBIAS, Form::Texture, 0, 0, {S1, Zero, Zero}},
    // At the level in w of the coordinate.
    {Op::FETCHTEXTURELOD, Form::Texture, 0, 0, {S1, Zero, Zero}},
    {Op::FETCHTEXTUREMAPGRADIENTS, Form::Texture, 0, 0, {S1, Zero, Zero}},
    // Of an angle in turns, which the compiler's own scale makes of radians.
    {Op::SIN, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Sine), {S1, Zero, Zero}},
    {Op::COS, Form::Scalar, Code(RgbOp::ReplicateAlpha), Code(AlphaOp::Cosine), {S1, Zero, Zero}},
    // The derivatives read their operand across the quad, in each unit.
    {Op::DSX_V, Form::Plain, Code(RgbOp::DerivativeX), Code(AlphaOp::DerivativeX), {S1, Zero, Zero}},
    {Op::DSY_V, Form::Plain, Code(RgbOp::DerivativeY), Code(AlphaOp::DerivativeY), {S1, Zero, Zero}},
};

constexpr ChannelSet kRgbChannels("xyz");

// Compares x, y and z only; w plays no part. A select of kChannels or more is unread and fits any
// channel, so a swizzle that reads x in its first position and nothing else agrees with both xyz
// and xxx.
bool Agrees(Triple triple, Swizzle swizzle) {
  for (int p = 0; p < 3; ++p) {
    const int select = swizzle[p];
    if (select < kChannels && vorn::pixel::kTripleChannels[static_cast<size_t>(triple)][p] != select) return false;
  }
  return true;
}

}  // namespace

std::optional<Triple> NativeTriple(Swizzle swizzle) {
  // The order of kTripleChannels settles ties: the first triple that agrees wins, and a swizzle
  // with none of x, y and z read gets triple 0.
  for (uint8_t t = 0; t < vorn::pixel::kTripleChannels.size(); ++t) {
    if (Agrees(static_cast<Triple>(t), swizzle)) return static_cast<Triple>(t);
  }
  return std::nullopt;
}

// Tries one group, then two, then three, and returns the first division in which each group is
// native, which is what makes the count the smallest.
SwizzlePieces SplitSwizzle(Swizzle swizzle) {
  SwizzlePieces split;
  // Without this return, the w-only path below would accept the empty swizzle as one piece that
  // selects nothing.
  if (swizzle.positions().empty()) {
    split.pieces[0] = Swizzle::replicate(kX);
    split.count = 1;
    return split;
  }
  std::vector<int> read;
  for (int p : swizzle.positions() & kRgbChannels) read.push_back(p);
  // The fewest groups of positions whose selects each agree with one triple; a position alone always does.
  for (int groups = 1; groups <= 3; ++groups) {
    // There are groups to the power of the number of read positions ways to deal them out, at most
    // 3 * 3 * 3 = 27.
    int labelings = 1;
    for (size_t k = 0; k < read.size(); ++k) labelings *= groups;
    for (int labeling = 0; labeling < labelings; ++labeling) {
      std::array<Swizzle, 3> pieces = {Swizzle::unused(), Swizzle::unused(), Swizzle::unused()};
      // The labeling is a number in base `groups` whose digit k names the piece that takes
      // position read[k]. With x, y and z read and two groups, labeling 1 has the digits 1, 0, 0:
      // x goes to piece 1, y and z to piece 0.
      for (int rest = labeling, k = 0; k < static_cast<int>(read.size()); ++k, rest /= groups)
        pieces[rest % groups].set(read[k], swizzle[read[k]]);
      // A labeling that leaves a group empty is refused, as it is really a division into fewer
      // groups, which was tried before.
      const bool native = std::all_of(pieces.begin(), pieces.begin() + groups, [](Swizzle piece) {
        return !piece.positions().empty() && IsNativeSwizzle(piece);
      });
      // When only w is read there is no position to deal out and the test above fails on the empty
      // piece, yet a single piece is the right answer.
      if (!native && !(read.empty() && groups == 1)) continue;
      // Set after the native test, which ignores w; the other pieces leave w unread, so it is read
      // once.
      pieces[0].set(kW, swizzle[kW]);
      std::copy(pieces.begin(), pieces.end(), split.pieces.begin());
      split.count = groups;
      return split;
    }
  }
  return split;
}

// The pointer is into the constant table, so it stays valid for the whole run and belongs to no
// caller.
const Operation* OperationOf(Op op) {
  for (const Operation& operation : kOperations) {
    if (operation.op == op) return &operation;
  }
  return nullptr;
}

// KILLGT_V has the form Kill but gets no opcode here, so a caller cannot take the form alone as
// proof that there is one.
std::optional<TextureOpcode> TextureOpcodeOf(Op op) {
  switch (op) {
    case Op::FETCHTEXTUREMAP: return TextureOpcode::Sample;
    case Op::FETCHTEXTUREMAPPROJ: return TextureOpcode::Projected;
    case Op::FETCHTEXTUREMAPBIAS: return TextureOpcode::Biased;
    case Op::FETCHTEXTUREMAPKILL: return TextureOpcode::Kill;
    case Op::FETCHTEXTURELOD: return TextureOpcode::Level;
    case Op::FETCHTEXTUREMAPGRADIENTS: return TextureOpcode::Gradients;
    default: return std::nullopt;
  }
}

bool IsUnifiedOnly(const Operation& operation) {
  using vorn::OpFlag::UnifiedOnly;
  // Rows of these two forms hold 0 in both code bytes as filler. They must leave here, or the
  // lookups below would take that 0 for a real RgbOp and AlphaOp.
  if (operation.form == Form::Texture || operation.form == Form::Kill) {
    const std::optional<TextureOpcode> texture = TextureOpcodeOf(operation.op);
    return texture && vorn::Lookup(*texture)->has(UnifiedOnly);
  }
  // One unit's operation is enough to bind the whole row to the unified class, even if the
  // instruction would not take that unit.
  return vorn::Lookup(static_cast<RgbOp>(operation.rgb))->has(UnifiedOnly) ||
         vorn::Lookup(static_cast<AlphaOp>(operation.alpha))->has(UnifiedOnly);
}

// The form can demand a unit whose channels are not written. A DOT3_V that writes only w takes
// both units, since the RGB unit computes the product and alpha copies it; an EXP that writes only
// x takes both as well, the other way round. Kill and texture forms take neither.
Units UnitsOf(const IRInst& inst, const Operation& operation) {
  const ChannelSet written = inst.writtenChannels();
  const bool color = written.meets(kRgbChannels), alpha = written.has(kW);
  switch (operation.form) {
    case Form::Plain: return {color, alpha};
    case Form::Dot3:
    case Form::Dot2Add: return {true, alpha};
    case Form::Dot4: return {true, true};
    case Form::Scalar: return {color, true};
    case Form::Kill:
    case Form::Texture: break;
  }
  return {};
}

// Lanes are positions in the source's swizzle, not components of the value. Only for Plain do they
// follow the written channels: a dot product reads its fixed positions even when it writes a
// single channel.
Lanes LanesOf(const IRInst& inst, const Operation& operation, int i) {
  const ChannelSet written = inst.writtenChannels();
  switch (operation.form) {
    case Form::Plain: return {written & kRgbChannels, written.has(kW) ? kW : -1};
    case Form::Dot3: return {kRgbChannels, -1};
    case Form::Dot4: return {kRgbChannels, kW};
    // The two products read x and y of sources 1 and 2, and the addend, source 3, is read in z
    // alone.
    case Form::Dot2Add: return {i == 3 ? ChannelSet("z") : ChannelSet("xy"), -1};
    case Form::Scalar: {
      // The scalar operations read their operand where the IL put it: in w, or in the channel they write.
      const Swizzle swizzle = inst.source(i).swizzle;
      // w has precedence. An operation that writes y and whose swizzle selects only there has no
      // select in w, so the loop returns lane 1; where nothing is selected at all, lane w is
      // returned and reads nothing.
      if (swizzle[kW] < kChannels) return {{}, kW};
      for (int c : written) {
        if (swizzle[c] < kChannels) return {{}, c};
      }
      return {{}, kW};
    }
    case Form::Kill:
    case Form::Texture: break;
  }
  return {};
}

namespace {

/// The source of the MIX that gives it component c: the first that reads something there, or 0.
int MixSupplierOf(const IRInst& mix, int c) {
  // Sources count from 1, which leaves 0 free to mean that none supplies the component.
  for (int i = 1; i <= mix.numSources(); ++i) {
    if (mix.source(i).swizzle[c] < kChannels) return i;
  }
  return 0;
}

/// The inline value that a literal holds in a component, when the word can name it.
std::optional<float> InlineValueOf(const IRInst* def, int component) {
  // A literal that lives in the constant buffer is left out, so ReadOfLanes goes on to treat it as
  // an ordinary value with an address.
  if (!def || !def->isLiteralConst() || def->dest.file == RegFile::ConstBuffer || component >= kChannels)
    return std::nullopt;
  const Literal literal = def->literal()[component];
  // An integer literal is refused whatever its bits, since the comparisons below are of floats.
  if (literal.type != LiteralType::Float) return std::nullopt;
  const float value = literal.asFloat();
  // Negative zero compares equal to zero, so both come back as 0.0f.
  if (value == 0.0f) return 0.0f;
  return value == 0.5f || value == 1.0f ? std::optional(value) : std::nullopt;
}

}  // namespace

std::optional<UnitRead> ReadOfLanes(const IRInst& inst, int i, ChannelSet lanes) {
  const IROperand& source = inst.source(i);
  const IRInst* def = source.def();
  UnitRead read{.neg = source.neg, .abs = source.abs};
  // An undefined source costs nothing: no value and no inlined lanes, which the callers accept as
  // readable.
  if (!def || def->is(Category::Undefined)) return read;
  if (!def->is(Category::Mix)) {
    // An ordinary value is passed on with its swizzle cut to the lanes, while `addressed` keeps
    // the full swizzle.
    if (def->dest.file != RegFile::InlineConst) {
      read.def = def;
      read.swizzle = source.swizzle.restricted(lanes);
      read.addressed = source.swizzle;
      return read;
    }
    // Here the constant is taken whatever its value; the limit to 0, 0.5 and 1 applies only to
    // literals found through a MIX.
    for (int p : lanes) {
      if (source.swizzle[p] >= kChannels) continue;
      read.inlined.add(p);
      read.inlineValues[static_cast<size_t>(p)] = def->literal()[source.swizzle[p]].asFloat();
    }
    return read;
  }
  // Two selects are followed: the lane's select names a component of the MIX, and the supplier's
  // select at that component names one of the value. Take a MIX of a.x in its x and a literal 1.0
  // in its y, read by lanes x and y as xy: lane x gives def a with select x, and lane y is inlined
  // as 1.0. Were the second part an ordinary value b, the result would be nothing, as a and b
  // cannot share one read.
  for (int p : lanes) {
    const int component = source.swizzle[p];
    if (component >= kChannels) continue;
    // A channel that no source of the MIX gives holds nothing in particular.
    const int j = MixSupplierOf(*def, component);
    if (j == 0) continue;
    const IROperand& part = def->source(j);
    const IRInst* value = part.def();
    const int partComponent = part.swizzle[component];
    // `neg` and `abs` describe the outer source for all lanes, so a modifier on one part of the
    // MIX has no place in the result.
    if (part.hasModifier() || !value) return std::nullopt;
    // Constants are taken out before the checks on the value, so that a literal does not use up
    // the single `def`.
    if (const std::optional<float> constant = InlineValueOf(value, partComponent)) {
      read.inlined.add(p);
      read.inlineValues[static_cast<size_t>(p)] = *constant;
      continue;
    }
    // Any content will do for an undefined part, so its lane stays unread and puts no demand on
    // the swizzle.
    if (value->is(Category::Undefined)) continue;
    // A literal in the inline file reaches this test only when its value is none of the three that
    // can be named, so it ends the attempt.
    if (value->is(Category::Mix) || value->isPresubOp() || value->dest.file == RegFile::InlineConst ||
        (read.def && read.def != value))
      return std::nullopt;
    read.def = value;
    read.swizzle.set(p, partComponent);
  }
  read.addressed = read.swizzle;
  return read;
}

// The units are tested by separate calls to ReadOfLanes, so they may read different values. For a
// MIX of a in x, y and z and b in w, a MUL_V that writes all four channels passes: the RGB unit
// reads a and the alpha unit b.
bool ReadsThroughMix(const IRInst& inst, int i, bool unified) {
  const Operation* operation = OperationOf(inst.op());
  if (!operation || operation->form == Form::Kill || operation->form == Form::Texture || i > inst.numSources() ||
      inst.isPhi())
    return false;
  const Units units = UnitsOf(inst, *operation);
  const Lanes lanes = LanesOf(inst, *operation, i);
  if (units.rgb && !lanes.rgb.empty()) {
    const std::optional<UnitRead> rgb = ReadOfLanes(inst, i, lanes.rgb);
    if (!rgb) return false;
    // The unified class needs no more than the single value that ReadOfLanes has already ensured.
    if (!unified) {
      // A triple reads one value, or names one inline value for all three channels.
      if (!rgb->inlined.empty()) {
        // One argument cannot take some channels from a value and others from a constant.
        if (rgb->def) return false;
        // Equality with the first inlined lane is enough. Constants 1, 1 and an unread lane pass;
        // 0, 1, 0 do not.
        for (int p : rgb->inlined) {
          if (rgb->inlineValues[static_cast<size_t>(p)] != rgb->inlineValues[static_cast<size_t>(rgb->inlined.first())])
            return false;
        }
      } else if (!IsNativeSwizzle(rgb->swizzle)) {
        return false;
      }
    }
  }
  // A single lane needs no triple, so here the only failure is a read that ReadOfLanes cannot
  // express.
  return !units.alpha || lanes.alpha < 0 || ReadOfLanes(inst, i, ChannelSet::only(lanes.alpha));
}

std::optional<PreSubtractForm> PreSubtractFormOf(const IRInst& presub) {
  using vorn::pixel::PreSubtract;
  // Each operand must be a plain value with an address of its own, since it has to sit in a slot.
  // Swizzles are not compared here: PreSubtractRead does that, for the lanes that matter.
  for (int i = 1; i <= presub.numSources(); ++i) {
    const IRInst* def = presub.sourceDef(i);
    if (presub.source(i).hasModifier() || !def || def->is(Category::Undefined, Category::Mix) || def->isPresubOp() ||
        def->dest.file == RegFile::InlineConst)
      return std::nullopt;
  }
  // The two numbers are the IR sources for slots 0 and 1. Subtraction takes slot 0 from slot 1, so
  // source 1 goes to slot 1 and source 2 to slot 0; swapping them would change the sign of the
  // result.
  switch (presub.op()) {
    case Op::IR_PRESUB_BX2NEG: return PreSubtractForm{PreSubtract::OneMinusTwice, 1, 0};
    case Op::IR_PRESUB_INVERT: return PreSubtractForm{PreSubtract::OneMinus, 1, 0};
    // s1 - s0 and s1 + s0.
    case Op::IR_PRESUB_SUB: return PreSubtractForm{PreSubtract::Subtract, 2, 1};
    case Op::IR_PRESUB_ADD: return PreSubtractForm{PreSubtract::Add, 1, 2};
    default: return std::nullopt;
  }
}

// Composes two swizzles. If lane x selects component z of the pre-subtract, and its operand reads
// x at z, the lane ends up selecting x.
std::optional<Swizzle> PreSubtractRead(const IRInst& inst, int i, ChannelSet lanes) {
  const IRInst* presub = inst.sourceDef(i);
  if (!presub || !presub->isPresubOp()) return std::nullopt;
  Swizzle read = Swizzle::unused();
  for (int p : lanes) {
    const int component = inst.source(i).swizzle[p];
    if (component >= kChannels) continue;
    const int operand = presub->source(1).swizzle[component];
    // The lane wants a component for which the pre-subtract has no operand, so there is nothing to
    // select.
    if (operand >= kChannels) return std::nullopt;
    // One select serves both slots. An addition of a.xyz and b.yxz fails in lane x, where the
    // operands want x and y, but a reader of z alone passes.
    if (presub->numSources() == 2 && presub->source(2).swizzle[component] != operand) return std::nullopt;
    read.set(p, operand);
  }
  return read;
}

bool IsReplicatedAlphaSwizzle(Swizzle swizzle) {
  // Unread positions fit any triple, so an empty swizzle passes, while yzx agrees with none of the
  // five.
  for (Triple triple : {Triple::Xyz, Triple::Xxx, Triple::Yyy, Triple::Zzz, Triple::Www}) {
    if (Agrees(triple, swizzle)) return true;
  }
  return false;
}

// Source i must have a definition, because it is dereferenced before anything is known about it.
// The order of the tests matters too: i is checked against the number of sources first.
bool ReadsPreSubtract(const IRInst& inst, int i, bool unified) {
  const Operation* operation = OperationOf(inst.op());
  if (!operation || operation->form == Form::Kill || operation->form == Form::Texture || i > inst.numSources() ||
      !PreSubtractFormOf(*inst.sourceDef(i)))
    return false;
  const Units units = UnitsOf(inst, *operation);
  const Lanes lanes = LanesOf(inst, *operation, i);
  // x, y and z are the RGB unit's pre-subtract and w the alpha unit's, whichever unit reads them.
  if (units.rgb && !lanes.rgb.empty()) {
    const std::optional<Swizzle> read = PreSubtractRead(inst, i, lanes.rgb);
    // The restriction to five triples applies to the composed swizzle, not to the one written in
    // the instruction.
    if (!read || (!unified && !IsReplicatedAlphaSwizzle(*read))) return false;
  }
  if (!units.alpha || lanes.alpha < 0) return true;
  const std::optional<Swizzle> read = PreSubtractRead(inst, i, ChannelSet::only(lanes.alpha));
  return read.has_value();
}

bool ReadsOneComponent(const IRInst& inst) {
  for (int i = 1; i <= inst.numSources(); ++i) {
    // w is counted even when it is not written, because LanesOf prefers it for scalar operations.
    // With x written, a source that selects x in x and y in w reads two components and fails.
    if (inst.source(i).swizzle.components(inst.writtenChannels() | ChannelSet::only(kW)).count() > 1) return false;
  }
  return true;
}

int TextureRegisterSources(const IRInst& inst) { return inst.is(Op::FETCHTEXTUREMAPGRADIENTS) ? 3 : 1; }

// Only the channels that the instruction uses have to be in place. If it uses x and y, a
// coordinate xyzz passes because the rest is cut away, while yx fails.
bool TextureSourceInPlace(const IRInst& inst, int i) {
  const IROperand& source = inst.source(i);
  const IRInst* def = source.def();
  if (source.hasModifier() || !def || !def->hasUnpinnedRegDest()) return false;
  const Swizzle read = source.swizzle.restricted(inst.sourceChannelUse(i, inst.dest.mask.computed()));
  return read == Swizzle::inPlace(read.positions());
}

bool SourcesEncodable(const IRInst& inst, bool anySwizzle) {
  const Operation* operation = OperationOf(inst.op());
  if (!operation) return false;
  if (operation->form == Form::Kill) {
    // The table says which source is the coordinate: source 2 for KILLGT_V, source 1 for
    // FETCHTEXTUREMAPKILL.
    const int i = static_cast<int>(operation->arguments[0]);
    const IROperand& coordinate = inst.source(i);
    const IRInst* def = coordinate.def();
    if (coordinate.hasModifier() || !def || !def->hasUnpinnedRegDest()) return false;
    // Stricter than for the other texture forms: all four channels must be read in place and all
    // four written.
    return coordinate.swizzle.isIdentity() && inst.writtenChannels() == ChannelSet::all();
  }
  if (operation->form == Form::Texture) {
    for (int i = 1; i <= TextureRegisterSources(inst); ++i) {
      if (!TextureSourceInPlace(inst, i)) return false;
    }
    return true;
  }
  for (int i = 1; i <= inst.numSources(); ++i) {
    const IROperand& source = inst.source(i);
    // A constant in the inline file is not held to a triple or to one component here.
    if (source.def() && source.def()->dest.file == RegFile::InlineConst) continue;
    const Lanes lanes = LanesOf(inst, *operation, i);
    // The alpha lane is a single select and needs no test. Scalar operations have no RGB lanes, so
    // they pass here and are judged by the next line.
    if (!anySwizzle && !IsNativeSwizzle(source.swizzle.restricted(lanes.rgb))) return false;
    if (operation->form == Form::Scalar && source.swizzle.components(inst.writtenChannels()).count() > 1) return false;
  }
  return true;
}

// Index 0 is the RGB unit and 1 the alpha unit. Asking again for the same operation on the same
// values succeeds, so several operands can share it. This only records the use: values get their
// slots through add.
bool SlotAssignment::addPreSubtract(bool alpha, vorn::pixel::PreSubtract op, int64_t s0, int64_t s1) {
  std::optional<PreSubtractUse>& use = preSubtracts_[alpha];
  const PreSubtractUse wanted{op, s0, s1};
  if (use && *use != wanted) return false;
  use = wanted;
  return true;
}

// Makes up to three attempts, from the most sharing to the least: merge with a known read of the
// value, keep the read as an entry of its own, then lay out all given reads afresh. On false the
// object is exactly as it was before the call.
bool SlotAssignment::add(const Read& read) {
  if (givenCount_ == given_.size()) return false;
  const SlotAssignment before = *this;
  given_[givenCount_++] = read;
  const SlotAssignment given = *this;
  // A value that is there already is read from its slot where that can be had, else from one of its own.
  auto* known = std::find_if(reads_.begin(), reads_.begin() + static_cast<ptrdiff_t>(count_), [&](const Read& r) {
    // Two reads of one value are joined unless both name a slot and the slots differ.
    return r.value == read.value && (r.slot == read.slot || r.slot < 0 || read.slot < 0);
  });
  if (known != reads_.begin() + static_cast<ptrdiff_t>(count_)) {
    // After the merge the entry needs one slot that is free for both sets of units, which is
    // tighter than two separate reads.
    known->rgb |= read.rgb;
    known->alpha |= read.alpha;
    // The maximum prefers a given slot to -1: any slot joined with slot 1 gives slot 1.
    known->slot = std::max(known->slot, read.slot);
    // A failed search leaves the reads merged and reordered, so the copy taken before the merge is
    // put back for the next attempt.
    if (arrange()) return true;
    *this = given;
  }
  if (count_ < reads_.size()) {
    reads_[count_++] = read;
    if (arrange()) return true;
  }
  // Reads of one value by the two units that earlier calls tied to one slot may yet fit apart.
  if (arrangeApart()) return true;
  *this = before;
  return false;
}

// Say value 7 is read by RGB and by alpha in separate calls, which ties it to one slot, and then 8
// is fixed at RGB slot 0, 9 at RGB slot 1 and 10 at alpha slot 2. No slot is free for 7 in both
// units, but apart it fits: RGB in slot 2 and alpha in slot 0. A read given with both units set is
// still kept whole.
bool SlotAssignment::arrangeApart() {
  // A read that another read of the value for the same units covers takes nothing of its own: the same read again,
  // or one of any slot beside one of a given slot.
  const auto covers = [](const Read& a, const Read& b) {
    return a.value == b.value && (a.rgb || !b.rgb) && (a.alpha || !b.alpha) && (a.slot == b.slot || b.slot < 0);
  };
  const auto given = given_.begin() + static_cast<ptrdiff_t>(givenCount_);
  // The entries are rebuilt from the given reads, so earlier merges are forgotten.
  count_ = 0;
  for (auto read = given_.begin(); read != given; ++read) {
    const bool covered = std::any_of(given_.begin(), given, [&](const Read& other) {
      // Two equal reads cover each other; the comparison of positions keeps the earlier one, as
      // otherwise both would be dropped.
      return &other != &*read && covers(other, *read) && (!covers(*read, other) || &other < &*read);
    });
    if (covered) continue;
    if (count_ == reads_.size()) return false;
    reads_[count_++] = *read;
  }
  return arrange();
}

// Starts from empty addresses and searches anew, so no value is bound to the slot it had before.
// The order only shortens the search; place still tries the combinations that are left.
bool SlotAssignment::arrange() {
  // Reads of a given slot go first, then reads of both units: they have the fewest places.
  // Sorted by insertion, which keeps reads of equal places in their order without the buffer of a stable sort.
  const auto places = [](const Read& r) { return r.slot >= 0 ? 0 : r.rgb && r.alpha ? 1 : 2; };
  const auto fewer = [&](const Read& a, const Read& b) { return places(a) < places(b); };
  const auto end = reads_.begin() + static_cast<ptrdiff_t>(count_);
  for (auto read = reads_.begin(); read != end; ++read)
    std::rotate(std::upper_bound(reads_.begin(), read, *read, fewer), read, read + 1);
  rgb_.fill(kEmpty);
  alpha_.fill(kEmpty);
  return place(0);
}

// A depth-first search with backtracking: read `next` takes the lowest slot that fits, the rest
// follow, and if they cannot, the next slot is tried.
bool SlotAssignment::place(size_t next) {
  if (next == count_) return true;
  const Read& read = reads_[next];
  for (int slot = 0; slot < kSlots; ++slot) {
    if (read.slot >= 0 && slot != read.slot) continue;
    // An address that already holds the same value counts as free, so separate entries for one
    // value can share it.
    const bool rgbFree = !read.rgb || rgb_[slot] == kEmpty || rgb_[slot] == read.value;
    const bool alphaFree = !read.alpha || alpha_[slot] == kEmpty || alpha_[slot] == read.value;
    if (!rgbFree || !alphaFree) continue;
    // The old contents are saved because the address may already hold this value for an earlier
    // read; resetting it to kEmpty on the way back would lose that read.
    const int64_t rgb = rgb_[slot], alpha = alpha_[slot];
    if (read.rgb) rgb_[slot] = read.value;
    if (read.alpha) alpha_[slot] = read.value;
    if (place(next + 1)) return true;
    rgb_[slot] = rgb;
    alpha_[slot] = alpha;
  }
  return false;
}

// One slot must answer for all the components. If value 7 sits in RGB slot 2 and alpha slot 0, xyz
// gives 2 and w gives 0, but x with w gives -1. An empty set of components also gives -1.
int SlotAssignment::slotOf(int64_t value, ChannelSet components) const {
  const bool rgb = components.meets(ChannelSet("xyz")), alpha = components.has(kW);
  for (int slot = 0; slot < kSlots; ++slot) {
    if ((!rgb || rgb_[slot] == value) && (!alpha || alpha_[slot] == value) && (rgb || alpha)) return slot;
  }
  return -1;
}

// Only the components that the swizzle reads have to be equal. A float literal (2, 2, 3, 2) read
// as xyww passes on 2, while xyzw fails at the 3. A swizzle that reads nothing gives no value and
// so no code.
std::optional<uint32_t> InlineFloatCodeOf(const IRInst& def, Swizzle swizzle) {
  std::optional<float> value;
  for (int component : swizzle.components(ChannelSet::all())) {
    const Literal literal = def.literal()[component];
    if (literal.type != LiteralType::Float || (value && *value != literal.asFloat())) return std::nullopt;
    value = literal.asFloat();
  }
  return value ? vorn::pixel::InlineFloatCodeOf(*value) : std::nullopt;
}

}  // namespace vek::sc::vorn_pixel
