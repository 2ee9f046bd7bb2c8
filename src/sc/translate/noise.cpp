/*
 * Emits the instructions for gradient noise in one to four dimensions, with each channel computing
 * the noise at its own shifted place. The permutation table is put into float constants once per
 * graph, and every lookup goes through an indexed read of those. The builder first splits the
 * position into cell, offsets and fade weights for each axis, then doubles the set of corners axis
 * by axis while chaining their hashes. The result is the weighted sum of one gradient per corner,
 * clamped to -1 to 1.
 */
#include "il/noise.h"

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/recipes.h"

namespace vek::sc {
namespace {

constexpr int kLatticeRows = static_cast<int>(il::kNoisePermutation.size()) / kChannels;
constexpr int kMaxDimensions = 4;

/// The lattice lies in constants that the program reads by index, four entries to a row.
int PlaceLattice(FlowGraph& graph) {
  // A negative value means that the table is not placed yet; after the first call, all noise in
  // this graph shares the same run of constants.
  if (graph.noiseLattice >= 0) return graph.noiseLattice;
  const int base = graph.target().findConstantRun(RegFile::FloatConst, kLatticeRows);
  for (int row = 0; row < kLatticeRows; ++row) {
    IRInst* definition = graph.registers.findOrCreate(RegFile::FloatConst, base + row)->firstDefinition();
    LiteralVector values;
    for (int c = 0; c < kChannels; ++c) values[c] = Literal::ofInt(il::kNoisePermutation[kChannels * row + c]);
    graph.literals.declare(definition, values);
    // Only reads by index reach these, and those do not name them.
    definition->flags.set(InstFlag::Keep);
  }
  return graph.noiseLattice = base;
}

LiteralVector Shifts() {
  LiteralVector shifts;
  for (int c = 0; c < kChannels; ++c) shifts[c] = Literal::ofFloat(il::kNoiseShifts[c]);
  return shifts;
}

/// Follows the definition in `il/noise.h` step by step, each of the four places in a channel of its own.
class NoiseBuilder {
 public:
  NoiseBuilder(const Lanes& lanes, unsigned dimensions, const Value& position)
      : lanes_(lanes), dimensions_(dimensions), lattice_(PlaceLattice(lanes.graph())) {
    for (unsigned axis = 0; axis < dimensions; ++axis) {
      const auto a = static_cast<int>(axis);
      // Only the first axis takes the shifts, so its four channels hold four different places,
      // while the other axes use one coordinate for all channels.
      const Value place = a == 0 ? lanes_.add(position[kX], Shifts()) : position[a];
      const Value cell = lanes_.floor(place);
      Axis& to = axes_[axis];
      to.cell = op(Op::FLT_TO_INT, {cell});
      // The offset from the lower corner lies in 0 to 1, and the one from the upper corner is the
      // same less 1: a place of 2.25 gives cell 2, lower 0.25 and upper -0.75.
      to.lower = lanes_.add(place, -cell);
      to.upper = lanes_.add(to.lower, -1.0f);
      const Value& t = to.lower;
      const Value cube = lanes_.mul(lanes_.mul(t, t), t);
      // The polynomial is t * t * t * (t * (t * 6 - 15) + 10), which runs from 0 to 1: at t = 0.5
      // it is 0.125 * (0.5 * -12 + 10) = 0.5.
      to.fade = lanes_.mul(cube, lanes_.mad(t, lanes_.mad(t, 6.0f, -15.0f), 10.0f));
      to.rest = lanes_.add(1.0f, -to.fade);
    }
  }

  Value result() {
    // The hash and the weight of each corner, built up axis by axis; corner n has bit a set for the upper side of
    // axis a.
    std::vector<Value> hashes = {Value::integer(0)}, weights;
    // Each pass doubles the corners, so four dimensions take 2 + 4 + 8 + 16 = 30 lookups in each
    // channel. The weights are still empty in the first pass, which therefore must not read them.
    for (unsigned axis = 0; axis < dimensions_; ++axis) {
      const Axis& along = axes_[axis];
      std::vector<Value> nextHashes(hashes.size() * 2, 0.0f), nextWeights(hashes.size() * 2, 0.0f);
      for (size_t prefix = 0; prefix < hashes.size(); ++prefix) {
        const Value sum = axis == 0 ? along.cell : op(Op::ADDi, {hashes[prefix], along.cell});
        for (size_t upper = 0; upper < 2; ++upper) {
          const size_t corner = prefix | upper << axis;
          // The 1 is added before the mask, so that the neighbour of cell 255 wraps to entry 0.
          // The mask also brings negative cells into range: -1 becomes 255.
          const Value index = op(Op::ANDi, {upper ? op(Op::ADDi, {sum, Value::integer(1)}) : sum, Value::integer(255)});
          nextHashes[corner] = lookup(index);
          const Value& factor = upper ? along.fade : along.rest;
          nextWeights[corner] = axis == 0 ? factor : lanes_.mul(weights[prefix], factor);
        }
      }
      hashes = std::move(nextHashes);
      weights = std::move(nextWeights);
    }

    Value sum = 0.0f;
    for (size_t corner = 0; corner < hashes.size(); ++corner) {
      std::array<Value, kMaxDimensions> offsets = {0.0f, 0.0f, 0.0f, 0.0f};
      for (unsigned axis = 0; axis < dimensions_; ++axis)
        offsets[axis] = corner >> axis & 1 ? axes_[axis].upper : axes_[axis].lower;
      sum = lanes_.mad(weights[corner], gradient(hashes[corner], offsets), sum);
    }
    return lanes_.min(lanes_.max(sum, -1.0f), 1.0f);
  }

 private:
  struct Axis {
    Value cell = 0.0f, lower = 0.0f, upper = 0.0f, fade = 0.0f, rest = 0.0f;
  };

  Value op(Op code, std::initializer_list<Value> sources) const { return lanes_.op(code, sources); }
  Value bit(const Value& hash, int mask) const { return op(Op::ANDi, {hash, Value::integer(mask)}); }
  /// `value` where the bit is clear, else its negation.
  Value negatedWhere(const Value& set, const Value& value) const { return op(Op::CNDE_INT, {set, value, -value}); }
  Value negatedUnless(const Value& set, const Value& value) const { return op(Op::CNDE_INT, {set, -value, value}); }
  /// One of four by the two low bits of `index`.
  Value pick(const Value& index, const std::array<Value, 4>& choices) const {
    // The select takes its second operand where the first is zero. For index 2 the low bit is
    // clear and the next one set, which gives choices[2]; higher bits have no effect.
    const Value low = bit(index, 1);
    return op(Op::CNDE_INT, {bit(index, 2), op(Op::CNDE_INT, {low, choices[0], choices[1]}),
                             op(Op::CNDE_INT, {low, choices[2], choices[3]})});
  }

  /// The entry of the lattice at each channel's index; the reads by index go one channel at a time.
  Value lookup(const Value& index) const {
    InstructionQueue& queue = lanes_.queue();
    std::array<Value, kChannels> parts = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int c : lanes_.channels()) {
      // The index splits into a row and a channel within it: entry 6 is row 6 >> 2 = 1, channel 6
      // & 3 = 2, which is z. The row counts from the start of the table, whose constant number
      // goes into the register's tag.
      const Lanes one = lanes_.on(ChannelSet::only(c));
      const Value rowNumber = one.op(Op::INT_TO_FLT, {one.op(Op::LSHR_INT, {index[c], Value::integer(2)})});
      const Value row = queue.newRegister(RegFile::ConstByAddress);
      lanes_.graph().registers.findOrCreate(row.file, row.number)->tag = lattice_;
      queue.add(Op::IR_PROJECTION, row, ChannelSet::all(), {rowNumber});
      parts[c] = pickIn(one, index[c], row);
    }
    return lanes_.gather(parts);
  }

  static Value pickIn(const Lanes& one, const Value& index, const Value& row) {
    const Value low = one.op(Op::ANDi, {index, Value::integer(1)});
    const Value high = one.op(Op::ANDi, {index, Value::integer(2)});
    return one.op(Op::CNDE_INT,
                  {high, one.op(Op::CNDE_INT, {low, row[kX], row[kY]}), one.op(Op::CNDE_INT, {low, row[kZ], row[kW]})});
  }

  Value gradient(const Value& hash, const std::array<Value, kMaxDimensions>& d) const {
    // In two dimensions bit 2 chooses the axis and bit 1 the sign, so a hash of 3 gives the
    // negated y offset. One dimension uses the sign bit alone.
    if (dimensions_ < 3) {
      const Value chosen = dimensions_ == 1 ? d[0] : op(Op::CNDE_INT, {bit(hash, 2), d[0], d[1]});
      return negatedWhere(bit(hash, 1), chosen);
    }
    if (dimensions_ == 3) {
      const Value h = bit(hash, 15);
      // The values 12 and 13 join the cases that use x and y. Otherwise the first term is x below
      // 8 and y from there on, and the second is y below 4 and z from there on. For h = 9 this
      // gives -y + z.
      const Value diagonal =
          op(Op::ORi, {op(Op::SETEi, {h, Value::integer(12)}), op(Op::SETEi, {h, Value::integer(13)})});
      const Value firstIsX = op(Op::ORi, {op(Op::SETGTi, {Value::integer(8), h}), diagonal});
      const Value secondIsY = op(Op::ORi, {op(Op::SETGTi, {Value::integer(4), h}), diagonal});
      const Value u = op(Op::CNDE_INT, {firstIsX, d[1], d[0]});
      const Value v = op(Op::CNDE_INT, {secondIsY, d[2], d[1]});
      return lanes_.add(negatedWhere(bit(h, 1), u), negatedWhere(bit(h, 2), v));
    }
    // Three of the four offsets, rotated by bits 3 and 4.
    const Value rotation = op(Op::LSHR_INT, {hash, Value::integer(3)});
    // Each rotation leaves out one offset. A hash of 8 has rotation 1, which picks d[3], d[0] and
    // d[1]; its three sign bits are clear, so all of them are negated.
    const Value first = pick(rotation, {d[0], d[3], d[2], d[1]});
    const Value second = pick(rotation, {d[1], d[0], d[3], d[2]});
    const Value third = pick(rotation, {d[2], d[1], d[0], d[3]});
    return lanes_.add(lanes_.add(negatedUnless(bit(hash, 4), first), negatedUnless(bit(hash, 2), second)),
                      negatedUnless(bit(hash, 1), third));
  }

  Lanes lanes_;
  unsigned dimensions_;
  int lattice_;
  std::array<Axis, kMaxDimensions> axes_;
};

}  // namespace

Value GradientNoise(const Lanes& lanes, unsigned dimensions, const Value& position) {
  // An unsupported number of dimensions gives the position back unchanged, before a table is
  // placed or an instruction emitted.
  if (dimensions < 1 || dimensions > kMaxDimensions) return position;
  return NoiseBuilder(lanes, dimensions, position).result();
}

}  // namespace vek::sc
