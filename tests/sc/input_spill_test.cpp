#include <map>
#include <string>

#include "sc/ir/printer.h"
#include "sc/machine_rig.h"
#include "sc/opt/input_spill.h"
#include "sc/targets/target_compiler.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using sc::Option;

constexpr il::Register kPosition[] = {{il::RegisterType::Pos}};
constexpr il::Register kColor[] = {{il::RegisterType::PColor}};

/// The declarations of `count` vertex inputs or texture coordinates.
std::string Inputs(const char* name, int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += "dclinput(0xff) " + std::string(name) + std::to_string(n) + ";";
  return text;
}

/// The loads of the inputs' elements that each block holds, by block and element.
using LoadsByBlock = std::map<std::pair<int, int>, int>;

LoadsByBlock CountLoads(const sc::FlowGraph& graph) {
  LoadsByBlock loads;
  for (const sc::IRBlock* block : graph.blocks()) {
    for (const sc::IRInst* inst : block->instructions()) {
      if (!inst->is(sc::Op::LOAD) || !inst->has(sc::InstFlag::SpillAccess)) continue;
      ++loads[{block->id(), inst->sourceDef(2)->literal()[sc::kX].asInt()}];
    }
  }
  return loads;
}

struct SpillCase {
  const char* name;
  std::string program;
  int registers;
  /// The element of each input that the program reads twice in one block, and the blocks that read it.
  int sharedElement = -1;
  int blocksReading = 0;
};

/// Inputs that reach into the last sixteen registers go to scratch memory; the program's results stay those of the
/// reference, and of the program compiled without spilling.
TEST(InputSpill, SpilledInputsGiveTheResultsOfThoseInRegisters) {
  const std::string vertex = "vertex; dcloutput(0) pos0;" + Inputs("v", 16);
  const std::string pixel = "fragment; dcloutput(0) pcolor0;" + Inputs("texcoord", 8);
  std::string sum = "mov r0, v0;";
  for (int n = 1; n < 16; ++n) sum += "add r0, r0, v" + std::to_string(n) + ";";
  const SpillCase kCases[] = {
      // One store of sixteen registers, and a load in front of each reader.
      {"a chain over every input", vertex + sum + "mov pos0, r0", 20},
      // v2 is read twice in each arm: one load serves both reads in an arm, and each arm has its own.
      {"reads in both arms",
       vertex + "ifc(gt) v0.x, v1.x; mul r0, v2, v3; add r0, r0, v2; else; add r0, v2, v4; mul r0, r0, v2; endif;"
                "add r0, r0, v15; mov pos0, r0",
       20, 3, 2},
      // The footer's phi joins two inputs, whose loads go where both edges reach them.
      {"a phi of two inputs", vertex + "mov r0, v5; ifc(gt) v0.x, v1.y; mov r0, v9; endif; mul pos0, r0, v14", 20},
      {"a loop",
       pixel + "def i0, 3, 0, 1, 0; mov r0, texcoord0; loop i0; mad r0, r0, texcoord1, texcoord7; endloop;"
               "add pcolor0, r0, texcoord3",
       12},
  };
  for (const SpillCase& c : kCases) {
    const bool isVertex = c.program.starts_with("vertex");
    const auto outputs = isVertex ? std::span<const il::Register>(kPosition) : std::span<const il::Register>(kColor);
    const il::Program program = AssembleIl(c.program);
    const auto input = [](int number, unsigned lane) { return GeneratedInput(16 * lane + number); };

    MachineRig inRegisters;
    inRegisters.input = input;
    ASSERT_TRUE(inRegisters.matchesReference(program, outputs)) << c.name;

    MachineRig spilling;
    spilling.input = input;
    spilling.request.yolt.registerBudget = c.registers;
    spilling.context.forcedOptions = {Option::SpillInputs};
    // Arms that became selects would share one block.
    ShaderCompilerSetOption(spilling.request.flags, RequestFlag::NoIfFlattening, true);
    bool spilled = false;
    LoadsByBlock loads;
    spilling.beforeScheduling = [&](sc::FlowGraph& graph) {
      spilled = graph.flags.any(sc::GraphFlag::InputsSpilled) && graph.spilledInputs == 1;
      loads = CountLoads(graph);
    };
    ASSERT_TRUE(spilling.matchesReference(program, outputs)) << c.name;
    EXPECT_TRUE(spilled) << c.name;
    EXPECT_GT(spilling.count("SCRATCH type 0"), 0) << c.name << "\n" << spilling.listing();
    for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane)
      EXPECT_EQ(spilling.result(outputs[0], lane), inRegisters.result(outputs[0], lane)) << c.name;
    if (c.sharedElement < 0) continue;
    int blocks = 0;
    for (const auto& [where, count] : loads) {
      if (where.second != c.sharedElement) continue;
      ++blocks;
      EXPECT_EQ(count, 1) << c.name << ": block " << where.first;
    }
    EXPECT_EQ(blocks, c.blocksReading) << c.name;
  }
}

/// With every register but one holding an input that the end of the program reads again, nothing else fits: the
/// retry that spills the inputs makes room.
TEST(InputSpill, ARetrySpillsTheInputsWhereNothingElseFits) {
  std::string program = "vertex; dcloutput(0) pos0;" + Inputs("v", 11) +
                        "mul r0, v0, v1; mul r1, v2, v3; mad r0, r0, v4, r1; mul r1, r1, r0;";
  for (int n = 0; n < 11; ++n) program += "mad r1, r1, v" + std::to_string(10 - n) + ", r0;";
  program += "mov pos0, r1";
  MachineRig rig;
  rig.input = [](int number, unsigned lane) { return GeneratedInput(16 * lane + number); };
  rig.request.yolt.registerBudget = 12;
  rig.context.suppressedOptions = {Option::SpillInputs};
  bool spilled = false;
  rig.beforeScheduling = [&](sc::FlowGraph& graph) { spilled = graph.flags.any(sc::GraphFlag::InputsSpilled); };
  ASSERT_TRUE(rig.matchesReference(AssembleIl(program), kPosition));
  EXPECT_TRUE(spilled && rig.context.retry.spillInputs);
  EXPECT_FALSE(rig.context.retry.shareSpillSlots);
  EXPECT_GT(rig.context.retry.retryCount, 0);
}

/// Declarations in the registers that a test names, each read once in the block behind the entry.
struct DeclaredInputs : TestGraph {
  explicit DeclaredInputs(ProgramKind kind = ProgramKind::Pixel, DeviceClass deviceClass = DeviceClass::Yolt7)
      : TestGraph(kind, deviceClass), registers(graph.target().tempRegisterCount()) {
    graph.form = sc::GraphForm::Ssa;
    sc::AddFlowEdge(graph.entry(), graph.exit());
    body = graph.insertBlockOnEdge(graph.entry(), graph.exit());
  }

  sc::IRInst* declare(int reg) {
    sc::IRInst* input = graph.newInst(kind() == ProgramKind::Vertex ? sc::Op::IR_LOAD_VERTEX : sc::Op::IR_LOAD_INTERP);
    input->setDest(sc::RegFile::Temp, reg);
    input->flags.set(sc::InstFlag::FixedRegister);
    graph.entry()->placeDeclaration(input);
    graph.physicalRegisters.markTaken(reg);
    readers.push_back(graph.newValue(sc::Op::MOV_V, {input}));
    body->append(readers.back());
    return input;
  }
  ProgramKind kind() const { return graph.kind(); }

  /// The stores at the head of the block behind the entry.
  std::vector<const sc::IRInst*> stores() const {
    std::vector<const sc::IRInst*> found;
    for (const sc::IRInst* inst : body->instructions()) {
      if (inst->is(sc::Op::STORE)) found.push_back(inst);
    }
    return found;
  }

  const int registers;
  sc::IRBlock* body;
  std::vector<sc::IRInst*> readers;
};

int ElementOf(const sc::IRInst& access) { return access.sourceDef(2)->literal()[sc::kX].asInt(); }

TEST(InputSpill, TwentyRegistersGoInAStoreOfSixteenAndOneOfFour) {
  DeclaredInputs g;
  const int first = g.registers - 20;
  for (int reg = first; reg < g.registers; ++reg) g.declare(reg);
  sc::SpillDeclaredInputs(g.graph);

  const std::vector<const sc::IRInst*> stores = g.stores();
  ASSERT_EQ(stores.size(), 2u) << sc::ToString(g.graph);
  EXPECT_EQ(g.body->firstNonPhi(), stores[0]);
  EXPECT_EQ(ElementOf(*stores[0]), first);
  EXPECT_EQ(stores[0]->extraCount(), 15);
  EXPECT_TRUE(stores[0]->prevValue()->is(sc::Op::MEM_INIT));
  EXPECT_EQ(ElementOf(*stores[1]), first + 16);
  EXPECT_EQ(stores[1]->extraCount(), 3);
  EXPECT_EQ(stores[1]->prevValue(), stores[0]);
  const int array = stores[0]->dest.number;
  EXPECT_EQ(g.graph.tempArrays.size(array), g.registers);
  EXPECT_TRUE(g.graph.tempArrays.isExcluded(array));
  EXPECT_EQ(g.graph.spilledInputs, 1);
  EXPECT_TRUE(g.graph.flags.any(sc::GraphFlag::InputsSpilled));
  for (int n = 0; n < 20; ++n) {
    const sc::IRInst* load = g.readers[n]->sourceDef(1);
    ASSERT_TRUE(load->is(sc::Op::LOAD)) << sc::ToString(g.graph);
    EXPECT_EQ(load->sourceDef(1), stores[1]);
    EXPECT_EQ(ElementOf(*load), first + n);
  }
}

/// A vertex program whose outputs are read by index takes its inputs in the order of their declarations from the
/// start of their range, behind the register that the hardware fills itself.
TEST(InputSpill, RelativelyAddressedOutputsTakeTheInputsInTheirOrder) {
  DeclaredInputs g(ProgramKind::Vertex);
  g.graph.ranges.varyings.active = {0, 2};
  g.graph.ranges.vertexInputs.active = {0, 2};
  const int declared[] = {g.registers - 5, g.registers - 9, g.registers - 7};
  std::vector<sc::IRInst*> inputs;
  for (int reg : declared) inputs.push_back(g.declare(reg));
  sc::SpillDeclaredInputs(g.graph);

  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(inputs[n]->dest.number, n + 1);
    EXPECT_FALSE(g.graph.physicalRegisters.isFree(n + 1));
    EXPECT_TRUE(g.graph.physicalRegisters.isFree(declared[n]));
    EXPECT_EQ(ElementOf(*g.readers[n]->sourceDef(1)), n + 1);
  }
  const std::vector<const sc::IRInst*> stores = g.stores();
  ASSERT_EQ(stores.size(), 1u) << sc::ToString(g.graph);
  EXPECT_EQ(ElementOf(*stores[0]), 1);
  EXPECT_EQ(stores[0]->extraCount(), 2);
}

/// Where nothing is spilled, or the inputs cannot be, the program is left as it was.
TEST(InputSpill, NothingChangesWhereTheInputsStayOrCannotFit) {
  struct Case {
    const char* name;
    ProgramKind kind;
    DeviceClass deviceClass;
    /// Declared registers, counted down from the top where negative.
    std::vector<int> declared;
    bool tooMany = false;
  };
  const Case kCases[] = {
      {"room above the inputs", ProgramKind::Pixel, DeviceClass::Yolt7, {0, 1, 2, 3, 4, 5}},
      {"a target that does not limit its registers", ProgramKind::Pixel, DeviceClass::Vorn3, {-2, -1}},
      {"neither a vertex nor a pixel program", ProgramKind::Geometry, DeviceClass::Yolt7, {-2, -1}},
      {"more registers than the target has", ProgramKind::Pixel, DeviceClass::Yolt7, {0, 0}, true},
  };
  for (const Case& c : kCases) {
    DeclaredInputs g(c.kind, c.deviceClass);
    for (int reg : c.declared) g.declare(reg < 0 ? g.registers + reg : reg);
    // The second declaration of the last case lies one past the last register.
    if (c.tooMany) g.readers.back()->sourceDef(1)->dest.number = g.registers;
    const std::string before = sc::ToString(g.graph);
    sc::CompileError error = sc::CompileError::None;
    try {
      sc::SpillDeclaredInputs(g.graph);
    } catch (const sc::CompileFailure& failure) {
      error = failure.error;
    }
    EXPECT_EQ(error, c.tooMany ? sc::CompileError::TooManyInputs : sc::CompileError::None) << c.name;
    EXPECT_EQ(sc::ToString(g.graph), before) << c.name;
    EXPECT_FALSE(g.graph.flags.any(sc::GraphFlag::InputsSpilled)) << c.name;
    EXPECT_EQ(g.graph.tempArrays.count(), 0) << c.name;
  }
}

}  // namespace
}  // namespace vek::test
