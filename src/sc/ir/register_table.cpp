/*
 * Keeps one register for each pair of file and number, and creates it with its planted
 * instructions on first request. Aliases are resolved before a key is formed, so a varying
 * declared as the position shares the position's register. It also owns the shared definition for
 * reads before writes, and drops its registers once the graph is in SSA form.
 */
#include "sc/ir/register_table.h"

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

// The number is cast to 32 bits first, so that the negative number of a temporary does not spread
// its sign into the file's bits.
uint64_t KeyOf(RegFile file, int number) {
  return uint64_t{static_cast<uint8_t>(file)} << 32 | static_cast<uint32_t>(number);
}

}  // namespace

RegisterTable::RegisterTable(FlowGraph& graph, CompilerArena& arena)
    : graph_(graph), registers_(arena), byName_(arena) {}

// Negative numbers are turned away because an alias that was not declared is -1.
void RegisterTable::resolveAlias(RegFile& file, int& number) const {
  if (file != RegFile::Varying || number < 0 || (number != positionAlias && number != pointSizeAlias)) return;
  file = number == positionAlias ? RegFile::Position : RegFile::PointSize;
  number = 0;
}

IRRegister* RegisterTable::find(RegFile file, int number) const {
  resolveAlias(file, number);
  const auto found = byName_.find(KeyOf(file, number));
  return found == byName_.end() ? nullptr : found->second;
}

IRRegister* RegisterTable::findOrCreate(RegFile file, int number) {
  if (IRRegister* known = find(file, number)) return known;
  resolveAlias(file, number);
  auto* reg = graph_.arena().make<IRRegister>(graph_, file, number, static_cast<int>(registers_.size()));
  registers_.push_back(reg);
  byName_.emplace(KeyOf(file, number), reg);
  // Comes after the register is entered, since planting may call back into this table and add
  // registers of its own.
  reg->plant();
  return reg;
}

IRRegister* RegisterTable::systemValueRegister(int number) {
  IRRegister* reg = findOrCreate(RegFile::Physical, number);
  // The first request makes the load and later ones find it. It goes to the front of the block,
  // ahead of the moves that read it.
  if (!reg->firstDefinition()) {
    IRInst* load = graph_.newInst(Op::IR_LOAD_TEMP);
    load->setDestRegister(reg);
    load->editIo().file = RegFile::Physical;
    load->editIo().number = number;
    graph_.entry()->prepend(load);
  }
  return reg;
}

// Built on first use. If x, y and z have defaults and w has none, an undefined value is placed
// first, then a move that writes xyz and takes w from it. With defaults for all channels, the move
// stands alone.
IRInst* RegisterTable::defaultDefinition() {
  VEK_ASSERT(!graph_.inRegisterForm());
  if (defaultDefinition_) return defaultDefinition_;

  ChannelSet defined;
  LiteralVector values{};
  for (int c = 0; c < kChannels; ++c) {
    if (graph_.defaultValues[c] != DefaultValue::Undefined) defined.add(c);
    values[c] = Literal::ofFloat(graph_.defaultValues[c] == DefaultValue::One ? 1.0f : 0.0f);
  }
  if (defined != ChannelSet::all()) {
    defaultDefinition_ = graph_.newValue(Op::IR_UNDEFINED, {});
    graph_.entry()->placeDeclaration(defaultDefinition_);
  }
  if (!defined.empty()) {
    IRInst* move = graph_.newValue(Op::MOV_V, {graph_.literals.operandFor(values, defined)}, defined);
    move->setPrevValue(defaultDefinition_);
    graph_.entry()->placeDeclaration(defaultDefinition_ = move);
  }
  return defaultDefinition_;
}

// Expects that no source names a register any more, then clears the destinations. The register
// objects were made in the arena; only the table's references to them go.
void RegisterTable::release() {
  graph_.forEachInstruction([](IRInst* inst) {
    VEK_ASSERT(
        std::none_of(inst->sources().begin(), inst->sources().end(), [](const IROperand& s) { return s.reg(); }));
    inst->destRegister_ = nullptr;
  });
  registers_.clear();
  byName_.clear();
}

}  // namespace vek::sc
