/*
 * Passes over a freshly translated flow graph that bring exports, constants and partial writes
 * into the form later stages expect. Each pass edits the graph in place and shares no state with
 * the others except through it. New instructions go directly in front of the one that needs them,
 * mostly through ComputeBefore(). Passes that add exports have to precede
 * ListOutputsForVertexCopies(), which records just the exports it finds at that moment.
 */
#include "sc/translate/finishing.h"

#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Inserts `op(sources)` in front of an instruction, and gives its result.
IROperand ComputeBefore(IRInst* position, Op op, std::initializer_list<IROperand> sources, bool clamp = false) {
  FlowGraph& graph = position->graph();
  IRInst* inst = graph.newValue(op, sources);
  inst->clamp = clamp;
  position->block()->insertBefore(position, inst);
  return graph.resultOf(inst);
}

/// For a target that takes the depth as max(d, a half) * (1 - ulp) + d * (1 - ulp), each term clamped.
void AdjustDepthExport(FlowGraph& graph, IRInst* depth) {
  // The original depth is fetched once, before source 1 is replaced, as both terms need it. A
  // depth of 0.25 comes out as about 0.5 + 0.25 = 0.75, and a depth of 1 as about 2.
  const IROperand value = depth->source(1);
  const IROperand almostOne = graph.literals.operandFor(0.99999994f);
  const IROperand upper = ComputeBefore(depth, Op::MAX_V, {value, graph.literals.operandFor(0.50000006f)}, true);
  const IROperand scaled = ComputeBefore(depth, Op::MUL_V, {value, almostOne}, true);
  depth->setSourceRegister(1, ComputeBefore(depth, Op::MULADD_V, {upper, almostOne, scaled}).reg());
}

/// The export keeps the last part; each other part gets a copy in front of it.
void SplitExport(IRInst* whole, const std::vector<ChannelSet>& parts) {
  // `parts` must not be empty, and each part should share a channel with the mask. The copies are
  // taken while the export still has its full mask: xyw split into xyz and w gives a copy with xy
  // and leaves w to the original.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    IRInst* part = whole->clone();
    part->dest.mask = whole->dest.mask.restricted(parts[i]);
    whole->block()->insertBefore(whole, part);
  }
  whole->dest.mask = whole->dest.mask.restricted(parts.back());
}

bool IsProgramConstant(RegFile file) {
  return file == RegFile::FloatConst || file == RegFile::BoolConst || file == RegFile::IntConst;
}

bool IsMemory(RegFile file) {
  return file == RegFile::Scratch || file == RegFile::Memory || file == RegFile::Persistent || file == RegFile::Global;
}

}  // namespace

void FinishPixelOutputs(FlowGraph& graph) {
  // An empty exit block means that nothing is exported. The black colour is added before the
  // colour exports are renumbered, so that the renumbering can take it into account.
  if (graph.exit()->isEmpty()) {
    IRInst* black = graph.newInst(Op::MOV_V);
    black->setDest(RegFile::Color, 0);
    black->setSource(1, graph.literals.operandFor(0.0f));
    graph.emitInstruction(black, graph.exit()->predecessor());
  }
  if (graph.exports.depth && graph.target().traits().adjustsDepthExport) AdjustDepthExport(graph, graph.exports.depth);
  graph.target().renumberColorExports();
}

void SplitExportMasks(FlowGraph& graph) {
  for (IRInst* inst : graph.exit()->instructions()) {
    const ChannelSet written = inst->writtenChannels();
    const RegFile file = inst->dest.file;
    // An export of fewer than two channels has nothing to split, which also guarantees
    // SplitExport() at least two parts below.
    if (!inst->isExport() || written.count() < 2 || file == RegFile::PointSize) continue;
    // This option takes precedence: when it is set, ScalarExports is not looked at, even for an
    // export that stays whole here.
    if (graph.isOptionEnabled(Option::SplitAlphaExports)) {
      if (written.has(kW) && file != RegFile::Position && file != RegFile::Memory)
        SplitExport(inst, {ChannelSet("xyz"), ChannelSet("w")});
    } else if (graph.isOptionEnabled(Option::ScalarExports)) {
      std::vector<ChannelSet> parts;
      for (int c : written) parts.push_back(ChannelSet::only(c));
      SplitExport(inst, parts);
    }
  }
}

void SplitMixedConstantSources(FlowGraph& graph) {
  graph.forEachInstruction([](IRInst* inst) {
    std::vector<int> programs, compilers;
    for (int i = 1; i <= inst->numSources(); ++i) {
      if (IsProgramConstant(inst->source(i).file())) programs.push_back(i);
      if (inst->source(i).file() == RegFile::Literal) compilers.push_back(i);
    }
    if (programs.empty()) return;
    // The smaller group is copied to save moves, and the program's constants on a tie. With two
    // program constants and one literal, only the literal moves. If there is no literal, the
    // chosen list is empty and nothing changes.
    for (int i : programs.size() <= compilers.size() ? programs : compilers) {
      inst->setSourceRegister(i, ComputeBefore(inst, Op::MOV_V, {inst->source(i).reg()}).reg());
    }
  });
}

void ListOutputsForVertexCopies(FlowGraph& graph) {
  VertexCopies& copies = graph.vertexCopies;
  for (IRInst* inst : graph.exit()->instructions()) {
    if (!inst->isExport()) continue;
    copies.outputs.push_back(inst);
    // The placeholders are added in step with `outputs`, so the same index finds an export and
    // each further vertex's copy of it.
    for (ArenaVector<IRInst*>& placeholders : copies.placeholders) placeholders.push_back(graph.newInst(inst->op()));
  }
}

void FinishTranslatedInstructions(FlowGraph& graph) {
  // Translation made the records in the order of the program, so the walk asks ahead in memory for those it comes to.
  graph.forEachInstruction([](IRInst* inst) {
    PrefetchAheadInMemory(*inst);
    IRRegister* written = inst->destRegister();
    if (!inst->hasDest || !written || inst->lastSource() == 0) return;
    if (IsMemory(written->file())) {
      // A store leaves the rest of its memory as it was, so the memory it writes is also listed as
      // a source, which ties it to what was stored before.
      if (!inst->isExport()) inst->appendSource(written);
    } else if ((inst->isPartialWrite() || inst->isProjectionOfOutput()) &&
               (RegFileIsVariable(written->file()) || written->file() == RegFile::Shared)) {
      // A write to xy alone leaves zw with their old contents, so the instruction also depends on
      // the register's previous value.
      inst->setPrevValueRegister(written);
    }
  });
}

}  // namespace vek::sc
