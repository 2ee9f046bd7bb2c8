#include "sc/ir/printer.h"

#include <sstream>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

void PrintRegister(std::ostream& out, RegFile file, int number) { out << Describe(file).name << number; }

void PrintLiteral(std::ostream& out, Literal value) {
  switch (value.type) {
    case LiteralType::Unknown: out << '_'; break;
    case LiteralType::State: out << "state" << (value.bits & 0xFFFF) << '[' << (value.bits >> 16) << ']'; break;
    case LiteralType::Float: out << value.asFloat(); break;
    default: out << value.asInt() << 'i'; break;
  }
}

void PrintOperand(std::ostream& out, const IROperand& operand) {
  out << (operand.neg ? "-" : "") << (operand.abs ? "|" : "");
  if (operand.def()) {
    out << '%' << operand.def()->id();
  } else {
    PrintRegister(out, operand.file(), operand.number());
  }
  if (operand.swizzle != Swizzle::identity()) out << '.' << operand.swizzle.toString();
  out << (operand.abs ? "|" : "");
}

void PrintDetails(std::ostream& out, const IRInst& inst) {
  constexpr const char* kCompares[] = {"==", "!=", ">", ">=", "<", "<=", "==i", "!=i"};
  constexpr std::pair<InstFlag, const char*> kFlags[] = {
      {InstFlag::FixedRegister, "fixed"}, {InstFlag::ClauseStart, "clause"}, {InstFlag::ScalarSlot, "scalar"},
      {InstFlag::PhiCopy, "phi-copy"},    {InstFlag::SpillAccess, "spill"},  {InstFlag::GroupContinues, "+"}};

  if (inst.compareKind != CompareKind::None) out << ' ' << kCompares[static_cast<size_t>(inst.compareKind)];
  if (inst.isLiteralConst() && inst.literal() != LiteralVector{}) {
    for (int c = 0; c < kChannels; ++c) PrintLiteral(out << (c ? ", " : " ("), inst.literal()[c]);
    out << ')';
  }
  if (inst.io().file != RegFile::None) PrintRegister(out << " io=", inst.io().file, inst.io().number);
  if (inst.io().vertex != 0) out << " vertex=" << inst.io().vertex;
  if (inst.fetch().resource >= 0) out << " resource=" << inst.fetch().resource;
  if (inst.fetch().resultSwizzle != Swizzle::identity()) out << " result=" << inst.fetch().resultSwizzle.toString();
  if (inst.dest.tag) out << " tag=" << inst.dest.tag;
  for (const auto& [flag, name] : kFlags) {
    if (inst.has(flag)) out << ' ' << name;
  }
}

void PrintEdges(std::ostream& out, const char* arrow, const ArenaVector<IRBlock*>& blocks) {
  if (!blocks.empty()) out << arrow;
  for (const IRBlock* block : blocks) out << " B" << block->id();
}

}  // namespace

std::string ToString(const IRInst& inst) {
  std::ostringstream out;
  out << '%' << inst.id() << ' ';
  if (inst.dest.file != RegFile::None) {
    PrintRegister(out, inst.dest.file, inst.dest.number);
    if (inst.dest.mask != WriteMask::all()) out << '.' << inst.dest.mask.toString();
    out << " = ";
  }
  out << OpcodeName(inst.op()) << (inst.clamp ? "_sat" : "");
  if (inst.resultShift) out << "_shift" << int{inst.resultShift};
  for (int i = 1; i <= inst.lastSource(); ++i) {
    out << (i > inst.lastReadSource() ? " over " : i == inst.numSources() + 1 ? " after " : i == 1 ? " " : ", ");
    PrintOperand(out, inst.source(i));
  }
  PrintDetails(out, inst);
  return out.str();
}

std::string ToString(const FlowGraph& graph) {
  std::ostringstream out;
  for (const IRBlock* block : graph.blocks()) {
    out << 'B' << block->id() << ' ' << block->kindName();
    PrintEdges(out, " <-", block->predecessors);
    PrintEdges(out, " ->", block->successors);
    out << '\n';
    for (const IRInst* inst : block->instructions()) out << "  " << ToString(*inst) << '\n';
  }
  return out.str();
}

}  // namespace vek::sc
