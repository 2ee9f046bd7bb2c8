// What the software draw path does with a compiled context between and during draws. Every entry runs inside the
// context's profiling section and answers 0, 2 for a request out of range, or 3 when memory runs out.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "jit/jit_context.h"

namespace vek::jit {

/// Runs one operation of the context's group; the results come back in the request.
JitResult JitRun(JitRunRequest& request);
void JitDestroy(JitContext* context);

/// Binds input (kind 0) or output (kind 1) stream `index`.
struct JitBinding {
  JitContext* context = nullptr;
  uint32_t kind = 0;
  uint32_t index = 0;
  JitStreamSlot slot;
};
JitResult JitBindInput(const JitBinding& binding);
JitResult JitResetBindings(JitContext& context);

struct JitConstantsRequest {
  JitContext* context = nullptr;
  uint32_t slot = 0;  ///< The bank of the float constants.
  uint32_t first = 0;
  std::span<const std::array<float, 4>> values;
};
JitResult JitLoadConstants(const JitConstantsRequest& request);

struct JitIntConstantsRequest {
  JitContext* context = nullptr;
  uint32_t first = 0;
  std::span<const std::array<int32_t, 4>> values;
};
JitResult JitLoadConstants2(const JitIntConstantsRequest& request);

JitResult JitSetViewportState(const JitViewportRequest& request);

/// How each texture unit of the vertex program samples, and what its image is, for the lookups of the runs that
/// follow; the images themselves come through the viewport request's callbacks.
struct JitTextureUnitsRequest {
  JitContext* context = nullptr;
  std::array<JitSampler, kVertexTextureUnits> samplers{};
  std::array<uint32_t, kVertexTextureUnits> dimensions{};
};
JitResult JitSetTextureUnits(const JitTextureUnitsRequest& request);

/// A block of 16-byte entries and an extra area in the context's memory.
struct JitEntryBlock {
  void* extra = nullptr;  ///< Null when there is none.
  std::array<uint32_t, 4>* entries = nullptr;
  uint32_t entryCount = 0;
};
struct JitEntryBlockRequest {
  JitContext* context = nullptr;
  std::span<const std::array<uint32_t, 4>> entries;
  uint32_t extraBytes = 0;
  JitEntryBlock* result = nullptr;  ///< Out; untouched when the allocation fails.
};
JitResult JitCreateEntryBlock(JitEntryBlockRequest& request);
void JitFreeEntryBlock(JitContext& context, JitEntryBlock* block);

JitResult JitBuildVariant(JitVariantRequest& request);
void JitReleaseVariant(JitContext& context, JitVariant* variant);
JitResult JitBuildFetchCode(JitFetchRequest& request);
void JitReleaseFetchCode(JitContext& context, JitFetchResult* result);

// Small value functions.
/// True for a set sign bit on anything but zero: NaNs count, -0.0 does not.
bool JitIsNegative(float value);
/// Red, green and blue of an A8R8G8B8 word; alpha is 1.
std::array<float, 4> JitUnpackColor(uint32_t packed);
/// Each channel times 255, truncated and clamped, as A8R8G8B8.
uint32_t JitPackColor(float r, float g, float b, float a);

}  // namespace vek::jit
