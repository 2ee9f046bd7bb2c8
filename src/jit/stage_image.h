// A translated stage as bytes: what a shader binary carries so that another JIT context can run the stage without
// reading and translating its program again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jit/variant.h"

namespace vek::jit {

/// The emitter's ISA bits that decide whether a routine runs in another context: the template sets, the
/// denormal mode and 64-bit code.
uint32_t RoutineIsaBits(uint32_t isa);
/// Whether a routine built under `built` may run where the emitter has `runner`.
bool RoutineRunsUnder(uint32_t built, uint32_t runner);

/// The stage's records and, when it has one, its routine, which refers to nothing outside itself but the run block
/// and the register image: it may be copied to any place of another context's code heap.
std::vector<std::byte> WriteStageImage(const JitStageProgram& stage, std::span<const std::byte> routine, uint32_t isa);

/// What an image holds, its routine pointing into the image's bytes.
struct StageImageRoutine {
  std::span<const std::byte> code;
  uint32_t isa = 0;
};

/// Fills the stage's records from `image`; false, with the stage as it was, when the image is not one that this
/// build wrote or is cut short.
bool ReadStageImage(std::span<const std::byte> image, JitStageProgram& stage, StageImageRoutine& routine);

}  // namespace vek::jit
