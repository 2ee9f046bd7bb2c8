#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "il/codec.h"
#include "il/disassemble.h"
#include "sc/ir/printer.h"
#include "sc/ir/register_file.h"
#include "sc/ir/verifier.h"
#include "sc/ir_evaluator.h"
#include "sc/opt/exports.h"
#include "sc/targets/vorn/vertex/vorn_vertex_compiler.h"
#include "sc/test_compiler.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"

namespace vek::test {

using sc::CompileError;
using sc::RegFile;

inline sc::RegFile FileOf(il::RegisterType type) {
  switch (type) {
    case il::RegisterType::Pos: return RegFile::Position;
    case il::RegisterType::PColor: return RegFile::Color;
    case il::RegisterType::Vertex: return RegFile::VertexInput;
    default: return RegFile::TexCoord;
  }
}

/// What a stream holds, for a fetch by index.
inline Vec4 StreamElement(unsigned stream, int32_t vertex) {
  return {static_cast<float>(stream), static_cast<float>(vertex), 0.5f * static_cast<float>(vertex), 1};
}

/// How often `text` stands in a listing.
inline int CountOf(const std::string& listing, std::string_view text) {
  int count = 0;
  for (size_t at = listing.find(text); at != std::string::npos; at = listing.find(text, at + 1)) ++count;
  return count;
}

/// A row of the settings that random programs are compiled under: the options suppressed and forced, and the flags
/// of the request.
struct CompilerSetting {
  const char* name;
  sc::OptionSet suppressed = {};
  sc::OptionSet forced = {};
  std::initializer_list<RequestFlag> flags = {};
};

/// Verifies and evaluates the graph after each pass in front of the scheduler, and verifies it up to register
/// allocation.
class CheckedCompiler : sc::PassObserver {
 public:
  explicit CheckedCompiler(DeviceClass deviceClass = DeviceClass::Yolt7) : host(deviceClass) {
    context.observer = this;
  }
  explicit CheckedCompiler(const CompilerSetting& setting) : CheckedCompiler() {
    context.suppressedOptions = setting.suppressed;
    context.forcedOptions = setting.forced;
    for (RequestFlag flag : setting.flags) ShaderCompilerSetOption(flags, flag, true);
  }

  testing::AssertionResult check(const GeneratedIl& generated, uint32_t seed = 0) {
    reference_ = {};
    reference_.fetchVertex = StreamElement;
    start_ = {.lookup = [](const sc::IRInst& fetch, const Vec4& index) {
      return StreamElement(static_cast<unsigned>(fetch.fetch().resource), std::bit_cast<int32_t>(index[0]));
    }};
    for (int n = 0; n < std::ssize(generated.constants); ++n) {
      reference_.set(il::Constant(n), generated.constants[n]);
      start_.set(RegFile::FloatConst, n, generated.constants[n]);
    }
    for (const il::Register& input : generated.inputs) {
      reference_.set(input, GeneratedInput(++seed));
      start_.set(FileOf(input.type), input.number, reference_.get(input));
    }
    reference_.run(generated.program);
    outputs_ = generated.outputs;
    fault_.clear();
    listings.clear();
    isScheduled_ = false;

    const il::Tokens tokens = il::Encode(generated.program);
    ShaderCompileOutput output;
    ShaderCompileInput request = RequestFor(tokens);
    for (int slot = 0; slot < freeConstants; ++slot) request.freeFloatConstants.set(kConstantPoolSize - 1 - slot);
    request.flags |= flags;
    request.yolt = yolt;
    const CompileError error = context.compile(request, output);
    if (fault_.empty() && error == CompileError::None) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "error " << int(error) << "\n"
                                       << il::Disassemble(generated.program) << fault_;
  }

  /// What went wrong in the graph at the last check, if anything; a compile that the target refuses is no fault.
  const std::string& fault() const { return fault_; }

  TestHost host;
  sc::CompilerContext context{host.record};
  /// At the top of the constant file.
  int freeConstants = 8;
  RequestFlags flags;
  YoltStageSettings yolt;
  /// The graph as the scheduler gets it, and as SSA construction leaves it.
  std::string lastGraph;
  std::string ssaGraph;
  /// The graph after each pass in front of the scheduler, by the pass's name.
  std::map<std::string, std::string> listings;
  /// Runs behind each pass, before the graph is checked: a routine that no pipeline row of this target calls
  /// is tried here on real graphs.
  std::function<void(std::string_view pass, sc::FlowGraph&)> alsoRun;

 private:
  void afterPass(const char* pass, sc::FlowGraph& graph) override {
    if (!fault_.empty() || graph.form == sc::GraphForm::Allocated) return;
    // The scheduled graph is no longer run, but every source must still name an instruction that is there.
    isScheduled_ |= std::string_view(pass) == "ScheduleInstructions";
    if (isScheduled_) {
      if (const std::string fault = sc::VerifyGraph(graph); !fault.empty())
        fault_ = lastGraph + "after " + pass + ": " + fault + "\n" + ToString(graph);
      return;
    }
    if (alsoRun) alsoRun(pass, graph);
    if (!graph.flags.any(sc::GraphFlag::ExportsAllocated)) noteOutputChannels(graph);
    std::string fault = sc::VerifyGraph(graph);
    if (fault.empty()) fault = evaluate(graph);
    const std::string before = std::exchange(lastGraph, ToString(graph));
    if (std::string_view(pass) == "BuildSsa") ssaGraph = lastGraph;
    listings[pass] = lastGraph;
    if (!fault.empty()) fault_ = before + "after " + pass + ": " + fault + "\n" + lastGraph;
  }

  /// While each export still writes the program's own output register, which usage each of its channels carries.
  void noteOutputChannels(const sc::FlowGraph& graph) {
    outputChannels_.clear();
    for (const sc::IRInst* inst : graph.exit()->instructions()) {
      if (!inst->isExport()) continue;
      auto& channels = outputChannels_[{inst->dest.file, inst->dest.number}];
      for (int c : inst->writtenChannels()) channels[c] = inst->io().channels[c];
    }
  }

  /// What the pixel stage gets of an output once the Vorn vertex compiler has placed its exports: a channel that
  /// repeats another, or an export whose values another one writes, is read where the declarations point.
  std::optional<Vec4> vornVertexOutput(const sc::FlowGraph& graph, IrMachine& machine, sc::RegFile file,
                                       int number) const {
    const auto* vertex = dynamic_cast<const sc::VornVertexCompiler*>(&graph.target());
    const auto found = outputChannels_.find({file, number});
    if (!vertex || file == RegFile::Position || !graph.flags.any(sc::GraphFlag::ExportsAllocated) ||
        found == outputChannels_.end())
      return std::nullopt;
    Vec4 value{};
    for (int c = 0; c < sc::kChannels; ++c) {
      if (!found->second[c]) continue;
      const sc::ChannelDeclaration& usage = *found->second[c];
      value[c] = std::numeric_limits<float>::quiet_NaN();
      for (const vorn::vertex::Declaration& declared : vertex->stage.record.declarations) {
        if (declared.usage != sc::MapInputUsageCode(usage.usage) || declared.usageIndex != usage.index ||
            !(declared.channelMask() & (1 << c)))
          continue;
        const int reg = declared.registers[c], channel = declared.swizzles[c];
        // An export, or an instruction that writes the output in its place.
        graph.forEachInstruction([&](const sc::IRInst* inst) {
          if (sc::WritesExportRegister(*inst) && inst->dest.number == reg && inst->writesChannel(channel))
            value[c] = machine.output(inst->dest.file, reg)[channel];
        });
      }
    }
    return value;
  }

  std::string evaluate(const sc::FlowGraph& graph) const {
    IrMachine machine = start_;
    try {
      machine.run(graph);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    if (machine.killed != reference_.killed) return "the kill differs";
    for (const il::Register& reg : outputs_) {
      // Global memory is addressed in words.
      const std::optional<Vec4> placed = vornVertexOutput(graph, machine, FileOf(reg.type), reg.number);
      const Vec4 value = reg.type == il::RegisterType::Global
                             ? std::bit_cast<Vec4>(machine.memory[{reg.number, 4 * static_cast<int>(*reg.element)}])
                         : placed ? *placed
                                  : machine.output(FileOf(reg.type), reg.number);
      if (!machine.killed && !NearlyEqual(value, reference_.get(reg)))
        return testing::PrintToString(value) + " instead of " + testing::PrintToString(reference_.get(reg));
    }
    return {};
  }

  IlReference reference_;
  IrMachine start_;
  std::vector<il::Register> outputs_;
  std::map<IrMachine::Place, std::array<std::optional<sc::ChannelDeclaration>, sc::kChannels>> outputChannels_;
  std::string fault_;
  bool isScheduled_ = false;
};

}  // namespace vek::test
