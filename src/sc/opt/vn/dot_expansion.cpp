#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"

// Two rewrites that come before an instruction is numbered: a dot product becomes a chain of products through one
// channel of a temporary, and the w channel of an operation that writes it with others becomes one of its own.
namespace vek::sc {
namespace {

struct DotChain {
  int terms;
  Op mul, mulAdd;
};

/// The terms of each dot product and the operations that make its chain; nothing for other opcodes.
std::optional<DotChain> ChainOf(Op op) {
  switch (op) {
    case Op::DOT2ADD_V: return DotChain{2, Op::MUL_V, Op::MULADD_V};
    case Op::DOT3_V: return DotChain{3, Op::MUL_V, Op::MULADD_V};
    case Op::DOT4_V: return DotChain{4, Op::MUL_V, Op::MULADD_V};
    case Op::DOT2ADD_IEEE: return DotChain{2, Op::MUL_IEEE, Op::MULADD_IEEE};
    case Op::DOT3_IEEE: return DotChain{3, Op::MUL_IEEE, Op::MULADD_IEEE};
    case Op::DOT4_IEEE: return DotChain{4, Op::MUL_IEEE, Op::MULADD_IEEE};
    default: return std::nullopt;
  }
}

IROperand Channel(const IROperand& source, int channel) { return source.swizzled(Swizzle::replicate(channel)); }

}  // namespace

/// An export stays whole: it computes nothing, and its two parts would be two writes of one output, one after the
/// other.
void ValueNumberRecord::splitWChannel() {
  IRInst& inst = instruction();
  if (inst.dest.file == RegFile::ParameterAlloc || inst.isExport() || !inst.isComponentwise()) return;
  const ChannelSet written = inst.writtenChannels();
  if (!written.has(kW) || written == ChannelSet::only(kW)) return;
  splitChannel(kW);
}

void ValueNumberRecord::expandDotProduct() {
  IRInst& inst = instruction();
  const std::optional<DotChain> chain = ChainOf(inst.op());
  if (!chain || inst.lastReadSource() < (chain->terms == 2 ? 3 : 2)) return;
  const IROperand a = inst.source(1), b = inst.source(2);
  // From the last term to the first, each added to the sum of those behind it, as the dot product adds them.
  IRInst* sum = nullptr;
  for (int term = chain->terms - 1; term >= 1; --term) {
    IRInst* step = graph().newInst(sum || chain->terms == 2 ? chain->mulAdd : chain->mul);
    step->setNewTempDest(WriteMask::only(kW));
    step->setSource(1, Channel(a, term));
    step->setSource(2, Channel(b, term));
    if (sum) {
      step->setSource(3, IROperand(sum, Swizzle::replicate(kW)));
    } else if (chain->terms == 2) {
      step->setSource(3, Channel(inst.source(3), kZ));
    }
    inst.block()->insertBefore(&inst, step);
    numbering().recordOf(*step);
    sum = step;
  }
  // The instruction itself adds the first term: it keeps its destination, mask, clamp, shift and previous value.
  rebuild(chain->mulAdd, {Channel(a, kX), Channel(b, kX), IROperand(sum, Swizzle::replicate(kW))});
  reset();
}

}  // namespace vek::sc
