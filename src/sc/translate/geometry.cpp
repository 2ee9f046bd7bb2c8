/*
 * Translates what is special to geometry programs: reading the attributes of input vertices and
 * writing emitted vertices to the ring. Outputs are collected in temporaries numbered by
 * GeometryOutput(), and each emit copies them to the ring through writeVertex(). VertexEmitter
 * decides at construction whether the number of emits is known. If it is, emits are counted during
 * translation; if not, a register carries the running offset and the program checks the limit
 * itself. The emitter must therefore be constructed before the program's own instructions are
 * queued.
 */
#include "sc/translate/geometry.h"

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/declarations.h"

namespace vek::sc {
namespace {

using il::Opcode;

constexpr int kMaxRingElements = 32;
/// Above the temporaries of the IL and of its reader.
constexpr int kFirstOutputTemp = 1 << 30;
constexpr ChannelSet kOnlyX("x");

Value Ring() { return Value(RegFile::Memory, 0)[kX]; }

/// Flags where the program emits, and tells whether every emit runs exactly once.
bool EmitsUnconditionally(FlowGraph& graph, std::span<const il::Instruction* const> code) {
  // The counters hold the nesting depth at the current instruction. This works only on code whose
  // calls are inlined, since an emit in a subroutine would otherwise miss the ifs and loops around
  // its call.
  int ifs = 0, loops = 0;
  for (const il::Instruction* instruction : code) {
    const Opcode opcode = instruction->opcode;
    ifs += il::OpensIf(opcode) - (opcode == Opcode::EndIf);
    loops += il::OpensLoop(opcode) - (opcode == Opcode::EndLoop);
    if (opcode != Opcode::Emit && opcode != Opcode::EmitThenCut) continue;
    if (ifs > 0) graph.flags.set(GraphFlag::EmitsInIf);
    if (loops > 0) graph.flags.set(GraphFlag::EmitsInLoop);
  }
  return !graph.flags.any(GraphFlag::EmitsInIf | GraphFlag::EmitsInLoop);
}

}  // namespace

Value GeometryOutput(int number) { return {RegFile::Temp, kFirstOutputTemp + number}; }

Value FetchGeometryInput(InstructionQueue& queue, const il::Register& input) {
  FlowGraph& graph = queue.graph();
  const auto place = graph.target().inputVertexSlot(input.number);
  // The register's first number selects the vertex of the primitive and the second the attribute.
  // The code below uses `place` unchecked, so it depends on raiseError() not returning.
  if (graph.kind() != ProgramKind::Geometry || input.type != il::RegisterType::Input || input.relative || !place ||
      *input.secondNumber >= kMaxRingElements)
    graph.context().raiseError(CompileError::UnsupportedFeature);

  const Value attribute = queue.newRegister();
  const Value vertex = Value(RegFile::SourceIndex, place->reg).swizzled(place->swizzle);
  queue.add(Op::FETCHVERTEX, attribute, ChannelSet::all(), {vertex})->editFetch().element =
      static_cast<int>(*input.secondNumber);
  return attribute;
}

VertexEmitter::VertexEmitter(InstructionQueue& queue, const il::Program& program,
                             std::span<const il::Instruction* const> code)
    : queue_(queue) {
  FlowGraph& graph = queue.graph();
  for (const il::Instruction& declaration : program.instructions) {
    if (declaration.opcode != Opcode::DclOutput) continue;
    const Output output{declaration.dest.reg.number, ChannelSet::fromBits(declaration.dest.resultMask()),
                        InputUsageOf(il::UsageControl::from(declaration.control).usage)};
    if (output.number < 0 || output.number >= kMaxRingElements) graph.context().raiseError(CompileError::TooManyInputs);
    if (output.channels.empty()) continue;
    graph.target().declareInput({.reg = output.number,
                                 .usage = MapInputUsageCode(output.usage),
                                 .usageIndex = output.number,
                                 .channels = output.channels});
    outputs_.push_back(output);
    // The size follows the highest output number, not the count of outputs: outputs 0 and 3 alone
    // make a vertex of 4 elements.
    vertexSize_ = std::max(vertexSize_, output.number + 1);
  }

  if (EmitsUnconditionally(graph, code)) return;
  graph.flags.set(GraphFlag::UnknownEmitCount);
  // The offset has to be zeroed ahead of every emit, including those in loops, hence at the start
  // of the program.
  offset_ = queue.newRegister()[kX];
  queue.add(Op::MOV_V, *offset_, kOnlyX, {Value::integer(0)});
}

void VertexEmitter::writeVertex() {
  // A thread that has filled its part of the ring ends.
  const Value end = Value::integer(queue_.graph().geometry.maxOutputVertices * vertexSize_);
  // With at most 4 vertices of 3 elements the end is 12: offsets 0, 3, 6 and 9 are written, and a
  // fifth emit finds 12 and ends the thread.
  if (offset_) queue_.add(Op::KILLGE_UINT, Ring(), kOnlyX, {*offset_, end});
  for (const Output& output : outputs_) {
    std::vector<Value> sources = {GeometryOutput(output.number), Ring()};
    // The offset belongs between the stored value and the ring.
    if (offset_) sources.insert(sources.begin() + 1, *offset_);
    IRInst* write = queue_.add(Op::EXPORT_RING, Ring(), output.channels, sources);
    write->editMemory().element = write->editIo().number = output.number;
    write->editIo().file = RegFile::Varying;
    write->editIo().declareAll(output.usage, output.number);
  }
  // The offset advances only after all outputs are written, since each of those writes uses the
  // same starting place.
  if (offset_) queue_.add(Op::ADDi, *offset_, kOnlyX, {*offset_, Value::integer(vertexSize_)});
}

void VertexEmitter::translate(Opcode opcode) {
  if (opcode != Opcode::Cut) {
    // With a known count, emits beyond the maximum are dropped during translation, together with
    // the cut of an EmitThenCut. A Cut on its own does not count towards the limit.
    if (!offset_ && emitted_++ >= queue_.graph().geometry.maxOutputVertices) return;
    writeVertex();
  }
  // The ring is both destination and source, which keeps these operations in order with the writes
  // to it.
  queue_.add(opcode == Opcode::Cut    ? Op::CUT
             : opcode == Opcode::Emit ? Op::EMIT
                                      : Op::EMIT_CUT,
             Ring(), kOnlyX, {Ring()});
}

}  // namespace vek::sc
