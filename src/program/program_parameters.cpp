/*
 * Writes and reads environment and local program parameters for one context. Both setters check
 * the whole range first, then pass through Store, which marks the stage's constants so that the
 * next validation gathers them again. Environment parameters lie in the context's own record;
 * local ones lie in the bound program, which contexts may share, so they are touched only inside a
 * NamespaceSection.
 */
#include "program/program_parameters.h"

#include "context/names/object_lock.h"
#include "program/program_state.h"

namespace vek::program {
namespace {

// The sum is taken in 64 bits: index 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
bool Fits(uint32_t index, uint32_t count, size_t size) { return uint64_t{index} + count <= size; }

void Store(ProgramStateRecord& programs, ProgramStage stage, std::span<Vec4> parameters, const float* values) {
  bool changed = false;
  // `|=` does not short-circuit, so the parameters after the first changed one are stored too.
  for (size_t i = 0; i < parameters.size(); ++i) changed |= StoreIfChanged(parameters[i], LoadVec4(values + 4 * i));
  if (changed) MarkProgramConstants(programs, stage);
}

}  // namespace

bool SetProgramEnvParams(ProgramStateRecord& programs, ProgramStage stage, ProgramSource source, uint32_t index,
                         uint32_t count, const float* values) {
  const std::span<Vec4> parameters = programs.parameters.environment(stage, source);
  if (!Fits(index, count, parameters.size())) return false;
  Store(programs, stage, parameters.subspan(index, count), values);
  return true;
}

bool GetProgramEnvParam(ProgramStateRecord& programs, ProgramStage stage, uint32_t index, Vec4& value) {
  if (index >= kMaxEnvironmentParameters) return false;
  value = programs.parameters.arb[stage][index];
  return true;
}

bool SetProgramLocalParams(ProgramStateRecord& programs, ProgramStage stage, uint32_t index, uint32_t count,
                           const float* values) {
  if (!Fits(index, count, kMaxLocalParameters)) return false;
  const context::NamespaceSection section(*programs.links.names);
  std::vector<Vec4>& parameters = programs.stages[stage].bound(ProgramSource::Arb)->parameters;
  // The vector reaches only as far as the highest parameter set so far: setting 2 at index 6 makes
  // it 8 long. Fits has already bounded the sum, so it cannot wrap here.
  if (parameters.size() < index + count) parameters.resize(index + count);
  Store(programs, stage, std::span(parameters).subspan(index, count), values);
  // Another context may have set the same values first, and then this one has not sent them yet.
  MarkProgramConstants(programs, stage);
  return true;
}

bool GetProgramLocalParam(ProgramStateRecord& programs, ProgramStage stage, uint32_t index, Vec4& value) {
  if (index >= kMaxLocalParameters) return false;
  const context::NamespaceSection section(*programs.links.names);
  const std::vector<Vec4>& parameters = programs.stages[stage].bound(ProgramSource::Arb)->parameters;
  // An index within the limit but past the vector's end was never set and reads as a default Vec4;
  // reading does not grow the vector.
  value = index < parameters.size() ? parameters[index] : Vec4{};
  return true;
}

}  // namespace vek::program
