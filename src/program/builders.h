#pragma once

#include "program/program_state.h"

namespace vek::program {

// One builder for each `ProgramSource`. It returns the program that is to draw with the keys as they are: found in the
// stage's cache, or compiled and put there. Null when there is none that can run. The validation does all the rest:
// the interface between the stages, samplers, vertex inputs, constants and the hardware.
//
// Builders run inside a `NamespaceSection`, the fragment stage's first; when the vertex stage's runs, the vertex key
// holds what the fragment program reads.

ProgramObject* BuildFixedFunctionProgram(ProgramStateRecord& programs, ProgramStage stage);
ProgramObject* BuildExtensionProgram(ProgramStateRecord& programs, ProgramStage stage);
ProgramObject* BuildArbProgram(ProgramStateRecord& programs, ProgramStage stage);
ProgramObject* BuildGlslProgram(ProgramStateRecord& programs, ProgramStage stage);

/// The variant of `base` for `key`, or without a base the generated program; `compile()` makes it if it is not in the
/// cache. One that does not compile is kept too, so that it is not tried again for every draw. One that compiles but
/// finds no memory for the hardware's program is not kept: the draw is refused with GL_OUT_OF_MEMORY, and the next one
/// tries again.
template <class Key, class Compile>
ProgramObject* FindOrCompile(ProgramStateRecord& programs, ProgramStage stage, ProgramObject* base, const Key& key,
                             Compile compile) {
  ProgramCache& cache = base ? programs.stages[stage].variants : programs.stages[stage].generated;
  if (ProgramObject* cached = cache.find(key, base)) return cached;
  const context::ObjectRef<ProgramObject> program = CreateInternalProgram(programs.links, stage, base);
  shader::CompiledProgram compiled = compile();
  const bool compiles = compiled.status != shader::ProgramStatus::Failed;
  if (!program->load(programs.links, std::move(compiled)) && compiles) {
    programs.stages[stage].loadRefused = true;
    return nullptr;
  }
  cache.insert(key, program);
  return program.get();
}

}  // namespace vek::program
