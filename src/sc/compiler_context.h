#pragma once

#include <vector>

#include "sc/arena.h"
#include "sc/compile_error.h"
#include "sc/host_memory.h"
#include "sc/ir/ir_opcode.h"
#include "sc/options.h"
#include "sc/retry_state.h"
#include "sc/shader_compiler.h"

namespace vek::il {
struct Instruction;
}

namespace vek::sc {

class CompilerSet;
class FlowGraph;
class TargetCompiler;
class ValueNumberRecord;
class ValueNumberStore;
struct ConstantValueEntry;
struct ValueNumberEntry;

/// Told after each step of the pipeline, so that a listing or a check can name the pass.
class PassObserver {
 public:
  virtual void afterPass(const char* pass, FlowGraph& graph) = 0;

 protected:
  ~PassObserver() = default;
};

/// One compiler instance: the targets of its chip, and the state of the compile in progress.
class CompilerContext {
 public:
  /// Throws `CompileFailure` when host memory runs out.
  explicit CompilerContext(const ShaderCompilerHostRecord& host);
  ~CompilerContext();

  /// Runs the pipeline, and again for as long as the recompile policy asks.
  CompileError compile(const ShaderCompileInput& input, ShaderCompileOutput& output);

  /// Starts an attempt on a program of `kind`: selects its target and makes an empty graph.
  FlowGraph& beginStage(const ShaderCompileInput& input, ShaderCompileOutput& output, ProgramKind kind);
  /// Ends the attempt; its graph and everything else in the arenas is gone.
  void endStage();

  /// Abandons the attempt, which the recompile policy may repeat.
  [[noreturn]] void raiseError(CompileError error);
  /// Lets the policy judge a finished attempt, and restarts if it expects better.
  void checkStageState();

  bool isOptionEnabled(Option option) const { return effective_.has(option); }
  void clearOption(Option option) { effective_.set(option, false); }
  FlowControlMode flowControlMode() const { return options_.flowControlMode; }
  const TuningLimits& limits() const { return tuningLimits; }
  /// Identities that ignore signed zeros and NaNs are not allowed.
  bool isStrictFloat() const;

  DeviceClass deviceClass() const { return deviceClass_; }
  TargetCompiler& target() const { return *target_; }
  FlowGraph& graph() const { return *graph_; }
  const IROpcode& opcode(Op op) const { return opcodes_[static_cast<size_t>(op)]; }
  const ShaderCompileInput& input() const { return *input_; }
  ShaderCompileOutput& output() const { return *output_; }

  const HostMemory& hostMemory() const { return memory_; }
  /// Holds the flow graph; released when the attempt ends.
  CompilerArena& irArena() { return irArena_; }
  /// Holds the graph's instruction records and nothing else, so that the records of a long program lie close together
  /// in the order they were made; released with the IR arena.
  CompilerArena& instArena() { return instArena_; }
  /// The blocks of host memory that hold the graph.
  int graphChunkCount() const { return irArena_.chunkCount() + instArena_.chunkCount(); }
  /// Released after every pass.
  CompilerArena& scratchArena() { return scratchArena_; }

  [[gnu::format(printf, 2, 3)]] void debugPrint(const char* format, ...) const;

  // The numbers of the value numbering in progress, kept in its store while the pass runs.

  ValueNumberStore* valueNumbers() const { return valueNumbers_; }
  void setValueNumbers(ValueNumberStore* store) { valueNumbers_ = store; }
  ValueNumberEntry* newValueNumber(int channel, ValueNumberRecord* record);
  ConstantValueEntry* constantValueNumber(uint32_t value);
  ValueNumberEntry* findValueNumberEntry(int32_t id) const;
  ConstantValueEntry* findConstantById(int32_t id) const;
  ValueNumberEntry* entryForId(int32_t id);
  void resetValueCounters();

  CompileRetryState retry;
  /// The room that the last program's IL was decoded into, kept for the next one: a long program is then decoded into
  /// memory that is mapped already.
  std::vector<il::Instruction> ilRoom;
  PassObserver* observer = nullptr;
  /// Options that stay off whatever a request asks: the way to find which pass is at fault.
  OptionSet suppressedOptions;
  /// Options that the target offers and that are on whatever a request asks: the way to try those that none asks for.
  OptionSet forcedOptions;
  /// What the passes that have a limit stop at; no request sets them, only a caller that looks for the one rewrite
  /// behind a fault.
  TuningLimits tuningLimits;

 private:
  CompileError attempt(const ShaderCompileInput& input, ShaderCompileOutput& output);

  ShaderCompilerHostRecord host_;
  HostMemory memory_;
  CompilerArena irArena_;
  CompilerArena instArena_;
  CompilerArena scratchArena_;
  DeviceClass deviceClass_;
  HostPtr<CompilerSet> targets_;  ///< Null for an unknown chip.

  TargetCompiler* target_ = nullptr;
  FlowGraph* graph_ = nullptr;
  const ShaderCompileInput* input_ = nullptr;
  ShaderCompileOutput* output_ = nullptr;
  CompileOptions options_;
  OptionSet effective_;
  OpcodeTable opcodes_;
  ValueNumberStore* valueNumbers_ = nullptr;
};

}  // namespace vek::sc
