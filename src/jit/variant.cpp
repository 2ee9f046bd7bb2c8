#include "jit/variant.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jit/context.h"
#include "jit/program_reader.h"

namespace vek::jit {
namespace {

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

void ReleaseStage(JitTranslationState& state, JitStageProgram* stage) {
  if (!stage || --stage->references) return;
  const JitCallbacks& callbacks = state.context->callbacks;
  if (stage->cached && state.variantCache && callbacks.removeObject)
    callbacks.removeObject(state.variantCache, stage->cacheKey.data());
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

}  // namespace

void JitFillProgramSet(JitProgramSet& set, const JitVariant& variant, const JitFetchResult& fetch) {
  for (unsigned s = 0; s < kStageCount; ++s) {
    const JitStageProgram* program = variant.stages[s] ? variant.stages[s] : variant.stages[0];
    const JitFetchStage* stage = fetch.stages[s] ? fetch.stages[s] : fetch.stages[0];
    JitSlotProgram& slot = set.slots[s];
    slot.program = program;
    slot.fetches = stage ? std::span<const AttribFetch>(stage->fetches.data(), stage->fetches.size())
                         : std::span<const AttribFetch>();
    slot.minInputBytes = stage ? stage->streamBytes : std::array<uint32_t, 32>{};
    slot.fetchCode = stage ? stage->codeOffset : -1;
  }
  set.program = variant.stages[0];
}

JitResult InitTranslationState(JitTranslationState& state, JitContext& context) {
  state = {};
  state.context = &context;
  state.flags = context.flags;
  state.generation = 1;
  const JitCallbacks& callbacks = context.callbacks;
  if (!(context.programFlags & kProgramNoVariantCache)) {
    state.variantCache = callbacks.createObjectStore(callbacks.owner, 36, 1);
    if (!state.variantCache) return JitResult::OutOfMemory;
  }
  return JitResult::Ok;
}

void ReleaseTranslationState(JitTranslationState& state) {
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
  const uint32_t mask = StageMask(state, request.flags);

  JitVariant* variant = nullptr;
  JitStageProgram* whole = nullptr;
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
      std::array<uint32_t, 9> key{hash, crc, static_cast<uint32_t>(tokenBytes.size()),
                                  (request.flags & kVariantFloatColors) ? 1u : 0u};
      if (state.variantCache && callbacks.lookupObject) {
        if (auto* found = static_cast<JitStageProgram*>(callbacks.lookupObject(state.variantCache, key.data()))) {
          whole = found;
          ++whole->references;
          ++state.counters.hits[0];
        }
      }
      if (!whole) {
        ++state.counters.misses[0];
        whole = Make<JitStageProgram>(callbacks, callbacks);
        const JitResult read =
            ReadIlProgram(context.state, request.tokens, request.flags & kVariantFloatColors, *whole);
        if (read != JitResult::Ok) throw read;
        whole->codeId = StageCodeId(state.generation, 0);
        if (!context.interpreterRoad) {
          if (const JitResult code = TranslateStage(context.code, context.state, *whole); code != JitResult::Ok)
            throw code;
        }
        if (state.variantCache && callbacks.storeObject) {
          whole->cacheKey = key;
          whole->cached = true;
          callbacks.storeObject(state.variantCache, whole, sizeof *whole, key.data());
        }
      }
      // Every stage of the interpreter road runs the whole program.
      for (unsigned s = 0; s < kStageCount; ++s) {
        if (!(mask >> s & 1)) continue;
        ++whole->references;
        variant->stages[s] = whole;
      }
      ReleaseStage(state, whole);
      // The stages hold their own references now.
      whole = nullptr;
    }
  } catch (const std::bad_alloc&) {
    ReleaseStage(state, whole);
    ReleaseVariant(state, variant);
    --state.counters.variantsReleased;
    return JitResult::OutOfMemory;
  } catch (JitResult result) {
    ReleaseStage(state, whole);
    ReleaseVariant(state, variant);
    --state.counters.variantsReleased;
    return result;
  }
  variant->stageMask = mask;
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
  for (JitFetchStage* stage : result->stages) Unmake(callbacks, stage);
  JitFree(callbacks, result->extra);
  Unmake(callbacks, result);
  ++state.counters.fetchReleases;
}

}  // namespace vek::jit
