#include "jit/variant.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "jit/compiler_hook.h"
#include "jit/il_analysis.h"
#include "jit/jit_context.h"
#include "jit/output_map.h"
#include "jit/program_reader.h"
#include "jit/stage_image.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit {
namespace {

/// Through the context's compiler when it has one; a program that the compiler refuses is read as it stands.
JitResult ReadStageProgram(JitContext& context, const JitVariantRequest& request, JitStageProgram& program) {
  const bool floatColors = request.flags & kVariantFloatColors;
  if (context.compilerHandle) {
    il::Program compiled;
    switch (CompileWithShaderCompiler(context, request.tokens, compiled)) {
      case JitResult::Ok: return ReadIlProgram(context.state, compiled, floatColors, program);
      case JitResult::OutOfMemory: return JitResult::OutOfMemory;
      default: break;
    }
  }
  return ReadIlProgram(context.state, request.tokens, floatColors, program);
}

template <class T>
std::span<const std::byte> BytesOf(const JitVector<T>& items) {
  return std::as_bytes(std::span<const T>(items.data(), items.size()));
}

template <class T, class... Args>
T* Make(const JitCallbacks& callbacks, Args&&... args) {
  void* block = JitAllocate(callbacks, sizeof(T), kPlainBlock, alignof(T) > 64 ? alignof(T) : 64);
  if (!block) throw std::bad_alloc();
  return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void Unmake(const JitCallbacks& callbacks, T* object) {
  if (!object) return;
  object->~T();
  JitFree(callbacks, object);
}

uint16_t StageCodeId(uint32_t generation, unsigned stage) {
  constexpr uint32_t kTags[] = {0xC0, 0x40, 0x80, 0xC8};
  return static_cast<uint16_t>((generation & 0xFF) | ((((generation >> 8) | kTags[stage]) & 0xFF) << 8));
}

std::span<JitGatherEntry> GatherEntries(const JitTranslationState& state) {
  if (!state.gatherCache.data) return {};
  return {reinterpret_cast<JitGatherEntry*>(state.gatherCache.data), state.gatherCache.used / sizeof(JitGatherEntry)};
}

/// A stage's hold on a gather routine that it shares; the routine goes with the last stage that holds it.
void ReleaseGatherRoutine(JitTranslationState& state, int64_t place) {
  if (place < 0) return;
  const std::span<JitGatherEntry> entries = GatherEntries(state);
  const auto found = std::ranges::find(entries, place, &JitGatherEntry::codeOffset);
  if (found == entries.end() || --found->references) return;
  x86::ReleaseCode(state.context->state, place);
  *found = entries.back();
  state.gatherCache.used -= sizeof(JitGatherEntry);
}

/// The routines of a stage that nothing holds any more go back to the code heap, for the next program's code.
void ReleaseStageCode(JitTranslationState& state, JitStageProgram& stage) {
  x86::ReleaseCode(state.context->state, std::exchange(stage.codeOffset, -1));
  stage.codeSize = 0;
  for (int64_t& gather : stage.gatherCode) ReleaseGatherRoutine(state, std::exchange(gather, -1));
}

void ReleaseStage(JitTranslationState& state, JitStageProgram* stage) {
  if (!stage || --stage->references) return;
  const JitCallbacks& callbacks = state.context->callbacks;
  if (stage->cached && state.variantCache && callbacks.removeObject)
    callbacks.removeObject(state.variantCache, stage->cacheKey.data());
  ReleaseStageCode(state, *stage);
  Unmake(callbacks, stage);
}

/// Builds the fetch of one stage from its layout: one descriptor per register, sorted by offset.
void BuildFetchDescriptors(JitFetchStage& stage, std::span<const JitInputLayoutEntry> layout,
                           std::span<const JitInputBinding> bindings, std::span<const uint16_t> remap) {
  struct Group {
    JitOperandWord reg;
    uint16_t binding;
    uint8_t usage;
    uint8_t flags;
    uint8_t components;
  };
  std::vector<Group> groups;
  for (const JitInputLayoutEntry& entry : layout) {
    const uint16_t binding = entry.binding < remap.size() ? remap[entry.binding] : entry.binding;
    const JitOperandWord reg = entry.reg.withComponent(0);
    if (!groups.empty() && groups.back().reg == reg && groups.back().binding == binding) {
      groups.back().components |= static_cast<uint8_t>(1u << entry.reg.component());
      groups.back().flags &= entry.flags;
      continue;
    }
    groups.push_back({reg, binding, entry.usage, entry.flags, static_cast<uint8_t>(1u << entry.reg.component())});
  }
  for (const Group& group : groups) {
    AttribFetch fetch;
    fetch.components = group.components;
    fetch.flags = group.flags;
    fetch.dest = group.reg;
    if (group.binding < bindings.size() && bindings[group.binding].enabled) {
      const JitInputBinding& binding = bindings[group.binding];
      fetch.stream = binding.stream;
      fetch.offset = binding.offset;
      fetch.format = binding.format & kFetchFormatMask;
      const uint32_t s = binding.stream % 32;
      const uint32_t bytes = fetch.offset + kVertexFetchFormats[fetch.format % kVertexFetchFormatCount].bytes;
      stage.streamBytes[s] = std::max(stage.streamBytes[s], bytes);
      if (std::find(stage.usedStreams.begin(), stage.usedStreams.end(), s) == stage.usedStreams.end())
        stage.usedStreams.push_back(static_cast<uint8_t>(s));
    } else if (group.usage == 3) {
      continue;
    } else {
      fetch.fill = group.usage == 1 ? JitFill::Zero : JitFill::One;
    }
    stage.fetches.push_back(fetch);
  }
  std::stable_sort(stage.fetches.begin(), stage.fetches.end(),
                   [](const AttribFetch& a, const AttribFetch& b) { return a.offset < b.offset; });
  std::sort(stage.usedStreams.begin(), stage.usedStreams.end());
}

/// Which stages a request builds. Programs are never split on the interpreter road: every stage is the whole.
uint32_t StageMask(const JitTranslationState& state, uint32_t flags) {
  if (flags & kVariantWholeOnly) return 1;
  const bool split = state.flags & 4;
  if (!split) return flags & kVariantWithFourthStage ? 9 : 1;
  if (flags & kVariantPositionOnly) return 2;
  return flags & kVariantWithFourthStage ? 15 : 7;
}

/// Drops the inputs that no instruction of the stage reads any more.
void KeepReadInputs(JitStageProgram& stage) {
  const std::span<const IlInstruction> code(stage.instructions.data(), stage.instructions.size());
  std::erase_if(stage.inputs, [&](const JitInputUse& input) {
    return !JitReadsRegister(code, kVertexFile, input.reg.index(), 1u << input.reg.component());
  });
}

/// Stage s of a split program: the instructions of its part of the analysed whole, the outputs of that part and the
/// inputs that they read. The outputs keep the whole program's places, so that the parts write one vertex together.
JitStageProgram* SplitStage(const JitState& state, const JitCallbacks& callbacks, const JitStageProgram& whole,
                            std::span<const uint32_t> list, unsigned s) {
  JitStageProgram* stage = Make<JitStageProgram>(callbacks, whole);
  stage->references = 1;
  stage->stage = static_cast<uint8_t>(s);
  stage->cached = false;
  stage->codeOffset = -1;
  stage->instructions.clear();
  for (uint32_t index : list) stage->instructions.push_back(whole.instructions[index]);
  if (const JitResult linked = LinkIlFlow(state, *stage); linked != JitResult::Ok) {
    Unmake(callbacks, stage);
    throw linked;
  }
  stage->hasFlow = std::any_of(stage->instructions.begin(), stage->instructions.end(), [](const IlInstruction& ins) {
    return il::Info(ins.opcode).kind == il::OpcodeKind::Flow;
  });
  const bool position = s == 1;
  std::erase_if(stage->outputs,
                [&](const JitOutputRecord& output) { return (output.kind == JitOutputKind::Position) != position; });
  KeepReadInputs(*stage);
  return stage;
}

/// The stages built so far, given back unless they are kept.
struct BuiltStages {
  JitTranslationState& state;
  std::array<JitStageProgram*, kStageCount> stages{};
  bool kept = false;
  ~BuiltStages() {
    if (kept) return;
    for (JitStageProgram* stage : stages) ReleaseStage(state, stage);
  }
};

/// Stage s of a split program as the shader compiler makes it on its own: the program with only what the position
/// needs (stage 1) or what the other outputs need kept, its outputs at the whole program's places. Null where the
/// compiler refuses that part or it cannot be read.
JitStageProgram* CompiledPart(JitTranslationState& state, const JitVariantRequest& request,
                              const JitStageProgram& whole, unsigned s) {
  JitContext& context = *state.context;
  const JitCallbacks& callbacks = context.callbacks;
  il::Program compiled;
  const HookPart part = s == 1 ? HookPart::PositionOnly : HookPart::OmitPosition;
  switch (CompileWithShaderCompiler(context, request.tokens, compiled, part)) {
    case JitResult::Ok: break;
    case JitResult::OutOfMemory: throw std::bad_alloc();
    default: return nullptr;
  }
  JitStageProgram* stage = Make<JitStageProgram>(callbacks, callbacks);
  const bool floatColors = request.flags & kVariantFloatColors;
  if (ReadIlProgram(context.state, compiled, floatColors, *stage) != JitResult::Ok ||
      LinkIlFlow(context.state, *stage) != JitResult::Ok) {
    Unmake(callbacks, stage);
    return nullptr;
  }
  stage->stage = static_cast<uint8_t>(s);
  const bool position = s == 1;
  stage->positionCompares =
      position && std::any_of(stage->instructions.begin(), stage->instructions.end(), JitPositionComparison);
  stage->outputs = whole.outputs;
  std::erase_if(stage->outputs,
                [&](const JitOutputRecord& output) { return (output.kind == JitOutputKind::Position) != position; });
  stage->outputStride = whole.outputStride;
  KeepReadInputs(*stage);
  return stage;
}

/// The stages of `mask` past the whole that the variant lacks, each as the compiler makes it; false, with nothing
/// built, where it refuses one of them.
bool CompileParts(JitTranslationState& state, const JitVariantRequest& request, const JitStageProgram& whole,
                  uint32_t mask, const JitVariant& variant, std::array<JitStageProgram*, kStageCount>& built) {
  BuiltStages parts{state};
  for (unsigned s = 1; s < kStageCount; ++s) {
    if (!(mask >> s & 1) || variant.stages[s]) continue;
    parts.stages[s] = CompiledPart(state, request, whole, s);
    if (!parts.stages[s]) return false;
  }
  parts.kept = true;
  for (unsigned s = 1; s < kStageCount; ++s)
    if (parts.stages[s]) built[s] = parts.stages[s];
  return true;
}

/// Whether a stage's instructions write any component at all.
bool WritesAnything(const JitStageProgram& stage) {
  return std::any_of(stage.instructions.begin(), stage.instructions.end(),
                     [](const IlInstruction& ins) { return JitWrittenComponents(ins) != 0; });
}

/// Finds or builds the stages of `mask`. On the code road the program is analysed first: what reaches no output goes,
/// and dot products against consecutive registers become matrix products; with split stages, stage 1 is what the
/// position needs and stages 2 and 3 what the other outputs need. A program that the analysis cannot follow gives
/// every stage the whole.
void BuildStages(JitTranslationState& state, const JitVariantRequest& request, uint32_t mask, uint32_t hash,
                 uint32_t crc, JitVariant& variant) {
  JitContext& context = *state.context;
  const JitCallbacks& callbacks = context.callbacks;
  const bool cache = state.variantCache && callbacks.lookupObject;
  const auto tokenBytes = std::as_bytes(request.tokens);
  const auto keyOf = [&](unsigned s) {
    return std::array<uint32_t, 9>{hash, crc, static_cast<uint32_t>(tokenBytes.size()),
                                   (request.flags & kVariantFloatColors) ? 1u : 0u, s};
  };
  bool missing = false;
  for (unsigned s = 0; s < kStageCount; ++s) {
    if (!(mask >> s & 1)) continue;
    if (cache) {
      const std::array<uint32_t, 9> key = keyOf(s);
      if (auto* found = static_cast<JitStageProgram*>(callbacks.lookupObject(state.variantCache, key.data()))) {
        ++found->references;
        variant.stages[s] = found;
        ++state.counters.hits[s];
        continue;
      }
    }
    missing = true;
  }
  variant.stageMask = mask;
  // A program known to have nothing to split off its position runs whole in every slot.
  if (missing && mask == 7 && variant.stages[0] && variant.stages[0]->wholeOnly) {
    for (unsigned s : {1u, 2u}) ReleaseStage(state, std::exchange(variant.stages[s], nullptr));
    variant.stageMask = 1;
    return;
  }
  if (!missing) return;

  JitStageProgram* whole = Make<JitStageProgram>(callbacks, callbacks);
  // The stages that take the whole hold references of their own; this one goes when the build ends either way.
  struct Owner {
    JitTranslationState& state;
    JitStageProgram* program;
    ~Owner() { ReleaseStage(state, program); }
  } owner{state, whole};
  if (const JitResult read = ReadStageProgram(context, request, *whole); read != JitResult::Ok) throw read;
  bool split = false;
  if (context.analysis && !context.interpreterRoad && !(context.flags & kCompileWholeStages)) {
    switch (JitAnalyseIl(*context.analysis, whole->instructions, kPositionOutput, 0xF)) {
      case JitResult::Ok:
        whole->positionCompares = context.analysis->positionUsesComparisons;
        if (const JitResult linked = LinkIlFlow(context.state, *whole); linked != JitResult::Ok) throw linked;
        KeepReadInputs(*whole);
        // A program of stage mode 2 runs whole on the vertices that a chained run gathers: there is no position
        // to run first.
        split = (mask & 0xE) != 0 && whole->ilStageMode != 2;
        break;
      case JitResult::OutOfMemory: throw std::bad_alloc();
      default: break;
    }
  }
  std::array<JitStageProgram*, kStageCount> built{};
  // With the compiler hook the compiler makes each part of a split program from the whole program, as it would for
  // a GPU that runs the position apart; the analysis's lists serve where it refuses a part.
  const bool splittable = context.analysis && !context.interpreterRoad && !(context.flags & kCompileWholeStages) &&
                          (mask & 0xE) != 0 && whole->ilStageMode != 2;
  if (splittable && context.compilerHandle && CompileParts(state, request, *whole, mask, variant, built)) split = true;
  bool wholeHeld = false;
  for (unsigned s = 0; s < kStageCount; ++s) {
    if (!(mask >> s & 1) || variant.stages[s]) continue;
    if (built[s]) {
      variant.stages[s] = built[s];
    } else if (s == 0 || !split) {
      ++whole->references;
      variant.stages[s] = whole;
      wholeHeld = true;
    } else {
      const JitIlAnalysis& analysis = *context.analysis;
      const JitVector<uint32_t>& list = s == 1 ? analysis.positionList : analysis.remainingList;
      variant.stages[s] = built[s] = SplitStage(context.state, callbacks, *whole, {list.data(), list.size()}, s);
      built[s]->positionCompares = s == 1 && whole->positionCompares;
    }
  }
  // A program whose rest writes nothing needs no split: every slot then runs the whole.
  if (split && (mask & 7) == 7 && built[2] && !WritesAnything(*built[2])) {
    for (unsigned s : {1u, 2u}) {
      ReleaseStage(state, variant.stages[s]);
      variant.stages[s] = built[s] = nullptr;
    }
    variant.stageMask &= ~6u;
    variant.stages[0]->wholeOnly = true;
  }
  if (wholeHeld) built[0] = whole;
  for (unsigned s = 0; s < kStageCount; ++s) {
    JitStageProgram* stage = built[s];
    if (!stage) continue;
    ++state.counters.misses[s];
    stage->codeId = StageCodeId(state.generation, s);
    stage->indexedMode = stage->ilStageMode == 2 ? 2 : 0;
    if (!context.interpreterRoad) {
      if (const JitResult code = TranslateStage(context.code, context.state, *stage); code != JitResult::Ok) throw code;
      if (const JitResult gather = BuildGatherRoutines(state, *stage); gather != JitResult::Ok) throw gather;
    }
    // The whole is known by the first stage's key only when it is that stage.
    if (s == 0 && variant.stages[0] != whole) continue;
    if (state.variantCache && callbacks.storeObject) {
      stage->cacheKey = keyOf(s);
      stage->cached = true;
      callbacks.storeObject(state.variantCache, stage, sizeof *stage, stage->cacheKey.data());
    }
  }
}

}  // namespace

const JitStageProgram& LeadStage(const JitVariant& variant) {
  const auto built = std::ranges::find_if(variant.stages, [](const JitStageProgram* stage) { return stage; });
  return **built;
}

void JitFillProgramSet(JitProgramSet& set, const JitVariant& variant, const JitFetchResult& fetch) {
  const JitStageProgram* lead = &LeadStage(variant);
  for (unsigned s = 0; s < kStageCount; ++s) {
    const JitStageProgram* program = variant.stages[s] ? variant.stages[s] : lead;
    const JitFetchStage* stage = fetch.stages[s] ? fetch.stages[s] : fetch.stages[0];
    JitSlotProgram& slot = set.slots[s];
    slot.program = program;
    slot.fetches = stage ? std::span<const AttribFetch>(stage->fetches.data(), stage->fetches.size())
                         : std::span<const AttribFetch>();
    slot.minInputBytes = stage ? stage->streamBytes : std::array<uint32_t, 32>{};
    slot.fetchCode = stage ? stage->codeOffset : -1;
    // The indexed stage's routine skips groups, past which only a fetch of its own road moves the streams; without
    // one the interpreter runs the stage, on every vertex.
    if (program->stage == kIndexedStage && !(stage && stage->indexedRoad)) slot.fetchCode = -1;
  }
  set.program = lead;
}

std::vector<std::byte> JitExportStage(const JitContext& context, const JitStageProgram& stage) {
  std::span<const std::byte> routine = context.state.codeHeap.routine(stage.codeOffset);
  routine = routine.size() >= stage.codeSize ? routine.first(stage.codeSize) : std::span<const std::byte>();
  return WriteStageImage(stage, routine, context.code.emitter.isa);
}

JitStageProgram* JitImportStage(JitContext& context, const JitStageKey& key, std::span<const std::byte> image) {
  JitTranslationState& state = context.translation;
  const JitCallbacks& callbacks = context.callbacks;
  if (!state.variantCache || !callbacks.lookupObject || !callbacks.storeObject) return nullptr;
  if (auto* known = static_cast<JitStageProgram*>(callbacks.lookupObject(state.variantCache, key.data()))) {
    ++known->references;
    return known;
  }
  JitStageProgram* stage = nullptr;
  try {
    stage = Make<JitStageProgram>(callbacks, callbacks);
    StageImageRoutine routine;
    if (!ReadStageImage(image, *stage, routine)) {
      Unmake(callbacks, stage);
      return nullptr;
    }
    // A routine of another road or of template sets that this processor lacks leaves the stage to the interpreter.
    if (!routine.code.empty() && context.code.ready && RoutineRunsUnder(routine.isa, context.code.emitter.isa)) {
      const int64_t offset = x86::AppendCode(context.state, routine.code);
      if (offset < 0) throw std::bad_alloc();
      stage->codeOffset = offset;
      stage->codeSize = static_cast<uint32_t>(routine.code.size());
    }
  } catch (const std::bad_alloc&) {
    Unmake(callbacks, stage);
    return nullptr;
  }
  stage->codeId = StageCodeId(state.generation, stage->stage);
  state.generation = (state.generation + 1) & 0x1FFF;
  // One reference is the caller's; the cache keeps the stage for as long as anything holds it.
  stage->cacheKey = key;
  stage->cached = true;
  callbacks.storeObject(state.variantCache, stage, sizeof *stage, stage->cacheKey.data());
  return stage;
}

void JitReleaseImportedStage(JitContext& context, JitStageProgram* stage) { ReleaseStage(context.translation, stage); }

JitGatherInputs GatherInputsOf(const JitStageProgram& stage) {
  JitGatherInputs used{};
  for (const JitInputUse& input : stage.inputs) {
    if (input.reg.file() != kVertexFile || input.reg.index() >= 32) continue;
    const uint32_t b = 4 * input.reg.index() + input.reg.component();
    used[b / 32] |= 1u << (b % 32);
  }
  return used;
}

JitResult BuildGatherRoutines(JitTranslationState& state, JitStageProgram& stage) {
  stage.gatherCode.fill(-1);
  JitContext& context = *state.context;
  // A stage that the interpreter runs gathers its inputs there.
  if (stage.indexedMode != 2 || context.interpreterRoad || stage.codeOffset < 0) return JitResult::Ok;
  const JitGatherInputs inputs = GatherInputsOf(stage);
  for (uint32_t v = 0; v < kGatherVariants; ++v) {
    const std::span<JitGatherEntry> entries = GatherEntries(state);
    const auto found = std::ranges::find_if(entries, [&](const JitGatherEntry& entry) {
      return entry.inputs == inputs && entry.mode == stage.indexedMode && entry.variant == v;
    });
    if (found != entries.end()) {
      ++found->references;
      stage.gatherCode[v] = found->codeOffset;
      continue;
    }
    const int64_t offset = BuildIndexGatherRoutine(context.code, context.state, stage, GatherIndexSize(v));
    if (offset < 0) return JitResult::Failed;
    const JitGatherEntry entry{
        .inputs = inputs, .mode = stage.indexedMode, .variant = v, .codeOffset = offset, .references = 1};
    if (JitBufferAppend(state.gatherCache, &entry, sizeof entry) < 0) {
      x86::ReleaseCode(context.state, offset);
      return JitResult::OutOfMemory;
    }
    stage.gatherCode[v] = offset;
  }
  return JitResult::Ok;
}

JitResult InitTranslationState(JitTranslationState& state, JitContext& context) {
  state = {};
  state.context = &context;
  state.flags = context.flags;
  state.generation = 1;
  const JitCallbacks& callbacks = context.callbacks;
  if (JitBufferInit(state.gatherCache, false, callbacks) != JitResult::Ok) return JitResult::OutOfMemory;
  if (!(context.programFlags & kProgramNoVariantCache)) {
    state.variantCache = callbacks.createObjectStore(callbacks.owner, 36, 1);
    if (!state.variantCache) return JitResult::OutOfMemory;
  }
  return JitResult::Ok;
}

void ReleaseTranslationState(JitTranslationState& state) {
  JitBufferRelease(state.gatherCache);
  const JitCallbacks& callbacks = state.context->callbacks;
  if (state.variantCache && callbacks.releaseObjectStore)
    callbacks.releaseObjectStore(state.variantCache, callbacks.owner, 1);
  state.variantCache = nullptr;
}

JitResult BuildVariant(JitTranslationState& state, JitVariantRequest& request) {
  JitContext& context = *state.context;
  const JitCallbacks& callbacks = context.callbacks;
  context.state.currentSlot = request.flags & kVariantSlotMask;
  const auto tokenBytes = std::as_bytes(request.tokens);
  const uint32_t hash = HashBytes(tokenBytes), crc = Crc32(0, tokenBytes);
  JitVariantSignature& signature = request.signatures[request.flags & kVariantSlotMask];
  signature[0] ^= hash;
  signature[1] ^= crc;
  signature[2] += hash;
  signature[3] += crc;
  uint32_t mask = StageMask(state, request.flags);

  JitVariant* variant = nullptr;
  try {
    variant = Make<JitVariant>(callbacks);
    if (request.extraBytes) {
      variant->extra = JitAllocate(callbacks, request.extraBytes);
      if (!variant->extra) throw std::bad_alloc();
      variant->extraSize = request.extraBytes;
    }
    if (request.flags & kVariantPrebuilt) {
      for (unsigned s = 0; s < kStageCount; ++s) {
        if (!(mask >> s & 1)) continue;
        JitStageProgram* prebuilt = request.prebuilt[s];
        if (!prebuilt) throw JitResult::Unsupported;
        ++prebuilt->references;
        variant->stages[s] = prebuilt;
      }
      variant->prebuilt = true;
    } else {
      BuildStages(state, request, mask, hash, crc, *variant);
      mask = variant->stageMask;
    }
  } catch (const std::bad_alloc&) {
    ReleaseVariant(state, variant);
    --state.counters.variantsReleased;
    return JitResult::OutOfMemory;
  } catch (JitResult result) {
    ReleaseVariant(state, variant);
    --state.counters.variantsReleased;
    return result;
  }
  variant->stageMask = mask;
  if (std::ranges::any_of(variant->stages,
                          [](const JitStageProgram* stage) { return stage && stage->positionCompares; }))
    request.flags |= kVariantPositionCompares;
  request.result = variant;
  state.generation = (state.generation + 1) & 0x1FFF;
  ++state.counters.variantsBuilt;
  return JitResult::Ok;
}

void ReleaseVariant(JitTranslationState& state, JitVariant* variant) {
  if (!variant) return;
  const JitCallbacks& callbacks = state.context->callbacks;
  for (JitStageProgram* stage : variant->stages) ReleaseStage(state, stage);
  JitFree(callbacks, variant->extra);
  Unmake(callbacks, variant);
  ++state.counters.variantsReleased;
}

JitResult BuildFetchCode(JitTranslationState& state, JitFetchRequest& request) {
  const JitCallbacks& callbacks = state.context->callbacks;
  JitFetchResult* result = nullptr;
  try {
    result = Make<JitFetchResult>(callbacks);
    if (request.extraBytes) {
      result->extra = JitAllocate(callbacks, request.extraBytes);
      if (!result->extra) throw std::bad_alloc();
      result->extraSize = request.extraBytes;
    }
    for (unsigned s = 0; s < kStageCount; ++s) {
      if (!(request.stageMask >> s & 1)) continue;
      JitFetchStage* stage = Make<JitFetchStage>(callbacks, callbacks);
      result->stages[s] = stage;
      BuildFetchDescriptors(*stage, request.layouts[s], request.bindings, request.remap);
      stage->indexedRoad = s == kIndexedStage;
      if (!request.interleaved) {
        // Streams that already hold one four-lane vector per component.
        for (AttribFetch& fetch : stage->fetches) fetch.laneLayout = 1;
      }
      if (!state.context->interpreterRoad) {
        if (const JitResult code = TranslateFetch(state.context->code, state.context->state, *stage);
            code != JitResult::Ok) {
          ReleaseFetchCode(state, result);
          --state.counters.fetchReleases;
          return code;
        }
      }
      result->flags |= stage->flags;
      for (unsigned k = 0; k < 32; ++k)
        result->streamBytes[k] = std::max(result->streamBytes[k], stage->streamBytes[k]);
    }
  } catch (const std::bad_alloc&) {
    ReleaseFetchCode(state, result);
    --state.counters.fetchReleases;
    return JitResult::OutOfMemory;
  }
  request.result = result;
  ++state.counters.fetchBuilds;
  return JitResult::Ok;
}

void ReleaseFetchCode(JitTranslationState& state, JitFetchResult* result) {
  if (!result) return;
  const JitCallbacks& callbacks = state.context->callbacks;
  for (JitFetchStage* stage : result->stages) {
    if (stage) x86::ReleaseCode(state.context->state, stage->codeOffset);
    Unmake(callbacks, stage);
  }
  JitFree(callbacks, result->extra);
  Unmake(callbacks, result);
  ++state.counters.fetchReleases;
}

}  // namespace vek::jit
