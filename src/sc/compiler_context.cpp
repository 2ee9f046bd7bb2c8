/*
 * Drives a compile as a loop of attempts that share one context. Each attempt selects the target
 * for the program's kind, settles the options, builds an empty graph in the arenas and runs the
 * pipeline on it. Errors travel as exceptions up to attempt(), which turns them into codes, while
 * the retry state decides whether the loop goes round again. endStage() empties the arenas between
 * attempts, so no pointer into them may outlive one.
 */
#include "sc/compiler_context.h"

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number.h"
#include "sc/pipeline.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

DeviceClass DeviceClassOf(const ShaderCompilerHostRecord& host) {
  if (host.chipFamily == kExplicitDeviceClass) return host.deviceClass;
  return MapChipFamilyToDeviceClass(host.chipFamily, host.chipRevision);
}

/// The second token of an IL program holds its kind in its third byte.
std::optional<ProgramKind> KindOfProgram(std::span<const uint32_t> tokens) {
  if (tokens.size() < 2) return std::nullopt;
  const uint32_t kind = tokens[1] >> 16 & 0xFF;
  // Unknown kinds are refused before the cast, so the result is always a named enumerator. A
  // second token of 0x00010000 gives 1, a pixel program.
  if (kind > static_cast<uint32_t>(ProgramKind::Compute)) return std::nullopt;
  return static_cast<ProgramKind>(kind);
}

}  // namespace

CompilerContext::CompilerContext(const ShaderCompilerHostRecord& host)
    : host_(host),
      memory_(host),
      irArena_(memory_),
      instArena_(memory_),
      scratchArena_(memory_),
      deviceClass_(DeviceClassOf(host)) {
  // Done in the body because the targets receive this context, whose members are all constructed
  // by now.
  targets_ = CreateTargetCompilers(*this, host);
}

CompilerContext::~CompilerContext() = default;

CompileError CompilerContext::compile(const ShaderCompileInput& input, ShaderCompileOutput& output) {
  retry = {};
  CompileError error;
  do {
    // Cleared each time, so that only the attempt about to run can ask for another.
    retry.retry = false;
    error = attempt(input, output);
    endStage();
  } while (retry.retry);
  if (error != CompileError::None) output.code.clear();
  return error;
}

CompileError CompilerContext::attempt(const ShaderCompileInput& input, ShaderCompileOutput& output) {
  // Drops whatever an abandoned attempt had already reported.
  output = {};
  output.deviceClass = deviceClass_;
  if (!targets_) return CompileError::UnsupportedChip;
  const std::optional<ProgramKind> kind = KindOfProgram(input.tokens);
  if (!kind) return CompileError::Internal;
  try {
    RunCompilePipeline(beginStage(input, output, *kind));
    return CompileError::None;
  } catch (const CompileFailure& failure) {
    return failure.error;
  } catch (const std::bad_alloc&) {
    return CompileError::OutOfMemory;
  }
}

FlowGraph& CompilerContext::beginStage(const ShaderCompileInput& input, ShaderCompileOutput& output, ProgramKind kind) {
  TargetCompiler* target = targets_->compilerFor(kind);
  if (!target) throw CompileFailure{CompileError::UnsupportedFeature};
  // The opcode table belongs to one target, so it is rebuilt only when the target differs from
  // that of the previous attempt.
  if (std::exchange(target_, target) != target) opcodes_ = BuildOpcodeTable(*target);
  input_ = &input;
  output_ = &output;
  output.kind = kind;

  options_ = {};
  options_.applyRequestFlags(input.flags);
  effective_ = options_.enabled;
  effective_.enable(forcedOptions);
  effective_.keepOnly(target->options());
  // The order decides who wins: forced options still pass through the target's filter, and
  // suppression comes last, so an option both forced and suppressed ends up off.
  effective_.disable(suppressedOptions);
  irArena_.setReclaim(options_.enabled.has(Option::ReclaimArenas));
  instArena_.setReclaim(options_.enabled.has(Option::ReclaimArenas));
  scratchArena_.setReclaim(options_.enabled.has(Option::ReclaimArenas));
  // Later attempts skip the seeding, which would overwrite what the policy changed after a
  // failure.
  if (retry.retryCount == 0) retry.seed(*this);

  target->beginStage(kind);
  graph_ = irArena_.make<FlowGraph>(*this, kind);
  return *graph_;
}

void CompilerContext::endStage() {
  graph_ = nullptr;
  valueNumbers_ = nullptr;
  input_ = nullptr;
  output_ = nullptr;
  irArena_.release();
  instArena_.release();
  scratchArena_.release();
}

void CompilerContext::raiseError(CompileError error) {
  // A restart comes from checkStageState(), which has consulted the policy already, so it is not
  // reported a second time.
  if (error != CompileError::Restart) retry.onError(error, target_->traits().canSpill);
  throw CompileFailure{error};
}

void CompilerContext::checkStageState() {
  retry.onError(CompileError::None, target_->traits().canSpill);
  // The throw unwinds to attempt(), and compile() repeats because the retry flag is still set.
  if (retry.retry) raiseError(CompileError::Restart);
}

bool CompilerContext::isStrictFloat() const {
  return !isOptionEnabled(Option::RelaxedFloat) && target_->traits().strictFloat;
}

// Needs a store set by setValueNumbers(), whereas the find functions below return null without
// one.
ValueNumberEntry* CompilerContext::newValueNumber(int channel, ValueNumberRecord* record) {
  return valueNumbers_->newValueNumber(channel, record);
}

ConstantValueEntry* CompilerContext::constantValueNumber(uint32_t value) {
  return valueNumbers_->constantValueNumber(value);
}

ValueNumberEntry* CompilerContext::findValueNumberEntry(int32_t id) const {
  return valueNumbers_ ? valueNumbers_->findValueNumberEntry(id) : nullptr;
}

ConstantValueEntry* CompilerContext::findConstantById(int32_t id) const {
  return valueNumbers_ ? valueNumbers_->findConstantById(id) : nullptr;
}

ValueNumberEntry* CompilerContext::entryForId(int32_t id) { return valueNumbers_->entryForId(id); }

void CompilerContext::resetValueCounters() {
  if (valueNumbers_) valueNumbers_->resetValueCounters();
}

void CompilerContext::debugPrint(const char* format, ...) const {
  if (!host_.debugPrint) return;
  va_list arguments;
  va_start(arguments, format);
  host_.debugPrint(host_.userData, "", format, arguments);
  va_end(arguments);
}

}  // namespace vek::sc
