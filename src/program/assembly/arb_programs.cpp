/*
 * Binds, loads, selects and deletes programs that are kept as assembly text. Loading compiles the
 * text for default options and stores it in the object, so that selection can compile the same
 * text again once the state asks for other options. Binding, loading and deletion each work inside
 * a `NamespaceSection`. Loading and selection also serve the vertex shaders of the older
 * extension, whose translated text goes through the same two functions.
 */
#include "program/assembly/arb_programs.h"

#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "program/builders.h"
#include "program/keys/variant_keys.h"
#include "program/stage_selection.h"
#include "shader/compile.h"

namespace vek::program {

using context::NamespaceSection;
using context::ObjectKind;
using shader::ProgramType;

namespace {

// The type of the options alone decides the program type, so a caller picks the stage by the
// options it passes.
template <class Options>
shader::CompiledProgram Compile(const ProgramStateRecord& programs, std::string_view text, const Options& options) {
  constexpr ProgramType kType =
      std::is_same_v<Options, FragmentOptions> ? ProgramType::ArbFragment : ProgramType::ArbVertex;
  shader::ProgramCompileRecord record;
  AddToCompileRecord(options, record);
  return shader::CompileProgramObject(*programs.links.compile, record, {.type = kType, .text = text});
}

template <class Options>
ProgramObject* SelectVariant(ProgramStateRecord& programs, ProgramObject& program, const Options& options) {
  // `LoadProgramText` compiled the object's own code for exactly these default options, so no
  // variant is needed.
  if (SameBits(options, Options{})) return &program;
  return FindOrCompile(programs, program.stage(), &program, options,
                       [&] { return Compile(programs, program.text, options); });
}

}  // namespace

bool BindArbProgram(ProgramStateRecord& programs, ProgramStage stage, uint32_t name) {
  context::ObjectNamespace& names = *programs.links.names;
  const NamespaceSection section(names);
  ProgramObject* program = name ? &names.lookupOrCreate<ProgramObject>(ObjectKind::ArbProgram, name, stage) : nullptr;
  // An existing name keeps the stage it was created with. The mismatch returns before any binding
  // changes.
  if (program && program->stage() != stage) return false;
  BindProgramToStage(programs, stage, ProgramSource::Arb, program);
  RefreshProgramReadiness(programs);
  return true;
}

LoadOutcome LoadProgramText(ProgramStateRecord& programs, ProgramObject& program, std::string_view text) {
  const NamespaceSection section(*programs.links.names);
  shader::CompiledProgram compiled = program.stage() == ProgramStage::Fragment
                                         ? Compile(programs, text, FragmentOptions{})
                                         : Compile(programs, text, VertexOptions{});
  // The position and message are copied here because the next line moves `compiled` away.
  LoadOutcome outcome = {.errorPosition = compiled.errorPosition, .message = compiled.message};
  outcome.loaded = program.load(programs.links, std::move(compiled));
  if (!outcome.loaded) return outcome;

  // Stored only once the load has succeeded: variants are compiled from this text, so it must
  // match the code that the object holds.
  program.text = text;
  NoteProgramChanged(programs, program);
  RefreshProgramReadiness(programs);
  // A program that falls back to software is no error of the application's.
  outcome.errorPosition = -1;
  return outcome;
}

ProgramObject* SelectTextVariant(ProgramStateRecord& programs, ProgramObject& program) {
  if (!program.isLoaded()) return nullptr;
  if (program.stage() == ProgramStage::Vertex) return SelectVariant(programs, program, VertexVariantKey(programs));
  return SelectVariant(programs, program, FragmentVariantKey(programs.keys, program));
}

void DeleteAssemblyProgram(ProgramStateRecord& programs, ObjectKind kind, uint32_t name) {
  context::ObjectNamespace& names = *programs.links.names;
  const NamespaceSection section(names);
  if (ProgramObject* program = names.lookup<ProgramObject>(kind, name)) {
    const ProgramSource source = kind == ObjectKind::ArbProgram ? ProgramSource::Arb : ProgramSource::Extension;
    StageState& stage = programs.stages[program->stage()];
    // `program` is used up to the unbinding below, so its name is freed only after that.
    stage.variants.dropVariantsOf(*program);
    // Only the binding of the program's own source is reset; the stage's binding of the other
    // source stays.
    if (stage.bound(source) == program) BindProgramToStage(programs, program->stage(), source, nullptr);
    RefreshProgramReadiness(programs);
  }
  // This also runs when the name has no object.
  names.deleteName(kind, name);
}

ProgramObject* BuildArbProgram(ProgramStateRecord& programs, ProgramStage stage) {
  // Needs a program bound at the stage, since the binding is dereferenced.
  return SelectTextVariant(programs, *programs.stages[stage].bound(ProgramSource::Arb));
}

}  // namespace vek::program
