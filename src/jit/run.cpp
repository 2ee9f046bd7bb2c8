/*
 * Carries out callers' requests against the state that a `JitContext` holds, with a
 * `ProfileBracket` around the work to report it to the profiling callbacks. A run is copied into
 * the context's state, dispatched through a table by its operation number, and its results are
 * copied back once it succeeds. Bindings, constants and the viewport persist in that same state,
 * so they are set before the runs that use them. Variants and fetch code go through the context's
 * translation state instead. `JitDestroy` ends the context, and no other call may use it
 * afterwards.
 */
#include "jit/run.h"

#include <cstring>
#include <new>

#include "jit/jit_operand.h"

namespace vek::jit {
namespace {

/// Enters the context's profiling section for as long as it lives.
class ProfileBracket {
 public:
  // The section's bit in `activeSections` is set only when the enter callback was really called,
  // so an unregistered section leaves the mask alone.
  explicit ProfileBracket(JitContext& context) : context_(context) {
    const JitProfileSection& section = context.profile;
    if (section.registered && context.callbacks.enterSection) {
      context.callbacks.enterSection(nullptr, section.handle);
      context.callbacks.activeSections |= section.mask;
    }
  }
  // Being a destructor, this leaves the section on every return path, early error returns
  // included. It reads the context again, which must therefore still exist.
  ~ProfileBracket() {
    const JitProfileSection& section = context_.profile;
    if (section.registered && context_.callbacks.leaveSection) {
      context_.callbacks.leaveSection(nullptr, section.handle);
      context_.callbacks.activeSections &= ~section.mask;
    }
  }
  // A copy would leave the section a second time for a single enter.
  ProfileBracket(const ProfileBracket&) = delete;
  ProfileBracket& operator=(const ProfileBracket&) = delete;

 private:
  JitContext& context_;
};

// Overwrites the oldest sample once the ring is full and averages only the entries filled so far:
// after 10, 20 and 30 the average is 60 / 3 = 20. The count is raised before the division, so the
// first sample does not divide by zero.
void Sample(JitRunSamples& samples) {
  samples.ring[samples.position] = samples.current;
  samples.position = (samples.position + 1) % samples.ring.size();
  if (samples.count < samples.ring.size()) ++samples.count;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < samples.count; ++i) sum += samples.ring[i];
  samples.average = static_cast<uint32_t>(sum / samples.count);
}

// Exclusive: flag words from 0 to 511 pass, so only the nine low bits may be set.
constexpr uint32_t kRunFlagLimit = 512;
constexpr uint32_t kNoSampling = 0x80;

}  // namespace

JitResult JitRun(JitRunRequest& request) {
  // The operation is checked here because it indexes the operation table below without a further
  // test.
  if (!request.context || request.flags >= kRunFlagLimit || request.operation >= kRunOperations)
    return JitResult::Unsupported;
  JitContext& context = *request.context;
  ProfileBracket bracket(context);
  JitState& state = context.state;
  // The operation gets only the state and works on this copy, which is why the results are copied
  // back at the end. A failed run leaves the caller's result fields as they were.
  state.request = request;
  state.requestFlag10 = request.flags & 0x10;
  JitResult result;
  try {
    result = (*state.operationTable)[request.operation](state);
  } catch (const std::bad_alloc&) {
    // Allocation failures inside an operation become a result code here, so callers need not catch
    // `std::bad_alloc`.
    result = JitResult::OutOfMemory;
  }
  if (result != JitResult::Ok) return result;
  // Reached only after a successful run, so failed runs do not enter the average.
  if (!(request.flags & kNoSampling) && request.program && request.program->samples.enabled)
    Sample(request.program->samples);
  request.primitivesWritten = state.request.primitivesWritten;
  request.primitivesToClip = state.request.primitivesToClip;
  // The range that the run found: its processed vertex 0 is the first vertex plus the offset.
  request.lowestIndex = state.request.lowestIndex;
  request.highestIndex = state.request.highestIndex;
  request.vertexOffset = state.request.vertexOffset;
  return JitResult::Ok;
}

void JitDestroy(JitContext* context) {
  if (!context) return;
  {
    // The inner scope ends the bracket before the section is unregistered and the context
    // destroyed; its destructor needs both.
    ProfileBracket bracket(*context);
    if (context->translation.context) ReleaseTranslationState(context->translation);
    if (context->compilerHandle && context->compiler.destroy) context->compiler.destroy(context->compilerHandle);
    context->compilerHandle = nullptr;
    ReleaseCodeRoad(context->code);
    FreeJitState(context->state);
  }
  JitProfileSection& section = context->profile;
  if (section.registered && context->callbacks.unregisterSection) {
    context->callbacks.unregisterSection(nullptr, section.handle);
    section.registered = false;
    section.mask = 0;
  }
  // Copied out because the originals die with the context, while `JitFree` still needs them to
  // give the memory back.
  const JitCallbacks callbacks = context->callbacks;
  context->~JitContext();
  JitFree(callbacks, context);
}

JitResult JitBindInput(const JitBinding& binding) {
  // The null test must precede the bracket, whose constructor already reads the context.
  if (!binding.context) return JitResult::Unsupported;
  ProfileBracket bracket(*binding.context);
  return SetStreamSlot(binding.context->state, binding.kind, binding.index, binding.slot);
}

JitResult JitResetBindings(JitContext& context) {
  ProfileBracket bracket(context);
  JitState& state = context.state;
  for (uint32_t kind = 0; kind < 2; ++kind) {
    auto& slots = kind == 0 ? state.inputSlots : state.outputSlots;
    for (uint32_t s = 0; s < kStreamSlots; ++s) {
      // An enabled slot is replaced by a default-constructed one through the same `SetStreamSlot`
      // that binds streams; slots that are not enabled are skipped.
      if (slots[s].enabled) SetStreamSlot(state, kind, s, {});
    }
  }
  return JitResult::Ok;
}

JitResult JitLoadConstants(const JitConstantsRequest& request) {
  if (!request.context) return JitResult::Unsupported;
  ProfileBracket bracket(*request.context);
  return UploadFloatConstants(request.context->state, request.slot, request.first, request.values);
}

JitResult JitLoadConstants2(const JitIntConstantsRequest& request) {
  if (!request.context) return JitResult::Unsupported;
  ProfileBracket bracket(*request.context);
  return UploadIntConstants(request.context->state, request.first, request.values);
}

JitResult JitSetViewportState(const JitViewportRequest& request) {
  if (!request.context) return JitResult::Unsupported;
  ProfileBracket bracket(*request.context);
  SetViewport(request.context->state, request);
  return JitResult::Ok;
}

JitResult JitSetTextureUnits(const JitTextureUnitsRequest& request) {
  if (!request.context) return JitResult::Unsupported;
  for (JitRunRecord* record : request.context->state.runRecord) {
    // Entries of the record array may be null and are passed over; the others all receive the same
    // samplers and dimensions.
    if (!record) continue;
    record->samplers = request.samplers;
    record->textureDimension = request.dimensions;
  }
  return JitResult::Ok;
}

JitResult JitCreateEntryBlock(JitEntryBlockRequest& request) {
  if (!request.context) return JitResult::Unsupported;
  ProfileBracket bracket(*request.context);
  const JitCallbacks& callbacks = request.context->callbacks;
  const size_t entryBytes = request.entries.size_bytes();
  // Header, entries and extra area share one allocation, in that order. With 3 entries and 100
  // extra bytes, the entries take 48 bytes after the header and the extra area starts right behind
  // them.
  const size_t size = sizeof(JitEntryBlock) + entryBytes + request.extraBytes;
  auto* raw = static_cast<std::byte*>(JitAllocate(callbacks, size));
  if (!raw) return JitResult::OutOfMemory;
  auto* block = new (raw) JitEntryBlock;
  block->entries = reinterpret_cast<std::array<uint32_t, 4>*>(raw + sizeof(JitEntryBlock));
  // An empty span may hold a null pointer, which `memcpy` must not be given even for zero bytes.
  if (entryBytes) std::memcpy(block->entries, request.entries.data(), entryBytes);
  block->entryCount = static_cast<uint32_t>(request.entries.size());
  // The extra area is handed out without being written here, so the caller fills it before reading
  // it.
  block->extra = request.extraBytes ? raw + sizeof(JitEntryBlock) + entryBytes : nullptr;
  request.result = block;
  return JitResult::Ok;
}

void JitFreeEntryBlock(JitContext& context, JitEntryBlock* block) {
  ProfileBracket bracket(context);
  // One free covers the entries and the extra area too, so pointers into them end with the block.
  // The context must be the one that created it, as its callbacks release the memory.
  JitFree(context.callbacks, block);
}

JitResult JitBuildVariant(JitVariantRequest& request) {
  if (!request.context) return JitResult::Unsupported;
  ProfileBracket bracket(*request.context);
  return BuildVariant(request.context->translation, request);
}

void JitReleaseVariant(JitContext& context, JitVariant* variant) {
  ProfileBracket bracket(context);
  // The variant goes back to the translation state that built it, so pass the same context as for
  // the build.
  ReleaseVariant(context.translation, variant);
}

JitResult JitBuildFetchCode(JitFetchRequest& request) {
  if (!request.context) return JitResult::Unsupported;
  ProfileBracket bracket(*request.context);
  return BuildFetchCode(request.context->translation, request);
}

void JitReleaseFetchCode(JitContext& context, JitFetchResult* result) {
  ProfileBracket bracket(context);
  ReleaseFetchCode(context.translation, result);
}

bool JitIsNegative(float value) {
  const auto bits = std::bit_cast<uint32_t>(value);
  // Works on the bits because `value < 0` is false for a NaN. -1.0f is 0xBF800000 and gives true;
  // -0.0f is 0x80000000, whose low 31 bits are zero, and gives false.
  return (bits >> 31) && (bits & 0x7FFFFFFF);
}

std::array<float, 4> JitUnpackColor(uint32_t packed) {
  // The top byte is never read: 0x80FF8000 gives red 1.0, green 128 / 255 (about 0.502), blue 0
  // and alpha 1.0.
  const auto channel = [&](unsigned shift) { return static_cast<float>(packed >> shift & 0xFF) / 255.0f; };
  return {channel(16), channel(8), channel(0), 1.0f};
}

uint32_t JitPackColor(float r, float g, float b, float a) {
  const auto channel = [](float v) -> uint32_t {
    const float scaled = v * 255.0f;
    // Written as a negated comparison so that a NaN also yields 0. With the upper clamp below, the
    // cast only sees values it can represent.
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
  };
  // Alpha goes in the top byte. Red 1, green 0.5, blue 0 and alpha 1 give 0xFFFF7F00, as 127.5
  // truncates to 127.
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace vek::jit
