// GL_ARB_vertex_program, GL_ARB_fragment_program and GL_EXT_gpu_program_parameters.

#include <algorithm>

#include "config/settings.h"
#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "gl/api/assembly_entries.h"
#include "gl/api/entry_frame.h"
#include "gl/api/name_commands.h"
#include "gl/state/state_record.h"
#include "program/assembly/arb_programs.h"
#include "shader/compile.h"

namespace vek::gl {

using config::Option;
using context::NamespaceSection;
using context::ObjectKind;
using program::ProgramStage;

namespace {

// The fragment program hands on the interpolated primary color. The vertex program writes only a
// color, since the position-invariant option makes the GL compute the position as fixed function
// would; without that option the text would have to write result.position itself.
constexpr program::PerStage<std::string_view> kPassThroughTexts = {
    .fragment = "!!ARBfp1.0\nMOV result.color, fragment.color.primary;\nEND",
    .vertex = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND",
};
// Filled by position, so the fragment option has to come first, in the member order that the
// designated initializers above follow.
constexpr program::PerStage<Option> kPassThroughOptions = {Option::PassThroughFragmentPrograms,
                                                           Option::PassThroughVertexPrograms};

/// None once the error has been recorded.
std::optional<ProgramStage> StageOf(GLStateRecord& state, GLenum target) {
  // Only these two targets are known here. Callers must return on an empty result without
  // recording anything more, or one bad call would try to record two errors.
  if (target == GL_VERTEX_PROGRAM_ARB) return ProgramStage::Vertex;
  if (target == GL_FRAGMENT_PROGRAM_ARB) return ProgramStage::Fragment;
  RecordGLError(state, GL_INVALID_ENUM);
  return std::nullopt;
}

// Dereferences what bound() gives without a test, so it relies on the stage having an ARB program
// object at any time, also when the application has bound none.
program::ProgramObject& BoundProgram(GLStateRecord& state, ProgramStage stage) {
  return *state.programs().stages[stage].bound(program::ProgramSource::Arb);
}

void GenProgramsARBCore(GLStateRecord& state, GLsizei count, GLuint* names) {
  // Held until the function returns, so that the whole run of names is generated under one
  // section.
  const NamespaceSection section(*state.links.names);
  state.links.names->generateNames(ObjectKind::ArbProgram, CheckedNames(state.links, count, names));
}

void DeleteProgramsARBCore(GLStateRecord& state, GLsizei count, const GLuint* names) {
  for (const GLuint name : CheckedNames(state.links, count, names))
    program::DeleteAssemblyProgram(state.programs(), ObjectKind::ArbProgram, name);
}

bool IsProgramARBCore(GLStateRecord& state, GLuint name) {
  const NamespaceSection section(*state.links.names);
  return state.links.names->isObjectName(ObjectKind::ArbProgram, name);
}

void BindProgramARBCore(GLStateRecord& state, GLenum target, GLuint name) {
  const auto stage = StageOf(state, target);
  // A bad target has already been reported by StageOf and skips the bind through the short
  // circuit, so GL_INVALID_OPERATION here stands for a refused name alone.
  if (stage && !program::BindArbProgram(state.programs(), *stage, name)) RecordGLError(state, GL_INVALID_OPERATION);
}

// Arguments are checked in the order length and pointer, format, target, and the first failure
// decides the error. After that the text is loaded into the program bound to the target, and the
// error position and message are replaced whether the load succeeded or not.
void ProgramStringARBCore(GLStateRecord& state, GLenum target, GLenum format, GLsizei length, const void* string) {
  if (length <= 0 || !string) {
    // Of the early refusals only this one touches the error position; a wrong format or target
    // leaves the position and message of the last load as they were.
    state.program.errorPosition = 0;
    return RecordGLError(state, GL_INVALID_OPERATION);
  }
  if (format != GL_PROGRAM_FORMAT_ASCII_ARB) return RecordGLError(state, GL_INVALID_ENUM);
  const auto stage = StageOf(state, target);
  if (!stage) return;

  // The view takes an unsigned length, which a negative one would turn into a huge size; the first
  // check has ruled that out. The text needs no terminating null.
  std::string_view text(static_cast<const char*>(string), length);
  // The application's text is dropped unparsed here, so errors in it go unreported while the
  // option is on. The argument checks have run by then and fail in the same way with or without
  // the option.
  if (config::CurrentSettings.options[kPassThroughOptions[*stage]].on()) text = kPassThroughTexts[*stage];
  program::LoadOutcome outcome = program::LoadProgramText(state.programs(), BoundProgram(state, *stage), text);
  state.program.errorPosition = outcome.errorPosition;
  // Moved from, so outcome.message must not be read after this; the position and the loaded flag
  // are still good for the test below.
  state.program.errorString = std::move(outcome.message);
  // A failed load with a negative position has no place in the text to blame and counts as lack of
  // memory. Position 0 is a real one, the first character, and gives GL_INVALID_OPERATION.
  if (!outcome.loaded) RecordGLError(state, outcome.errorPosition < 0 ? GL_OUT_OF_MEMORY : GL_INVALID_OPERATION);
}

// Copies the text without a terminating null, so the caller needs room for exactly the
// GL_PROGRAM_LENGTH_ARB characters. A null `string` copies nothing and is no error, though a bad
// target is still reported.
void GetProgramStringARBCore(GLStateRecord& state, GLenum target, GLenum pname, void* string) {
  if (pname != GL_PROGRAM_STRING_ARB) return RecordGLError(state, GL_INVALID_ENUM);
  const NamespaceSection section(*state.links.names);
  if (const auto stage = StageOf(state, target); stage && string)
    std::ranges::copy(BoundProgram(state, *stage).text, static_cast<char*>(string));
}

/// Something that programs use up, and the four queries about it.
struct Resource {
  // In this order the names ask for the count as written, the native count, the accepted limit and
  // the native limit.
  GLenum used, usedNatively, limit, nativeLimit;
  // Pointers to members rather than values, so that one row serves any program's counts and the
  // limits of either stage.
  shader::ProgramCount shader::ProgramCounts::*count;
  shader::ProgramLimit shader::ProgramLimitsRecord::*limits;
};

// RESOURCE(TEMPORARIES, temporaries) yields GL_PROGRAM_TEMPORARIES_ARB, its NATIVE form and the
// two GL_MAX_ names, then pointers to `temporaries` in both records. The field must therefore have
// the same name in ProgramCounts and in ProgramLimitsRecord.
#define RESOURCE(NAME, field)                                                                                  \
  {                                                                                                            \
    GL_PROGRAM_##NAME##_ARB, GL_PROGRAM_NATIVE_##NAME##_ARB, GL_MAX_PROGRAM_##NAME##_ARB,                      \
        GL_MAX_PROGRAM_NATIVE_##NAME##_ARB, &shader::ProgramCounts::field, &shader::ProgramLimitsRecord::field \
  }
// Both the native-limits test and the queries walk this table, so a new row takes effect in both.
constexpr Resource kResources[] = {
    RESOURCE(INSTRUCTIONS, instructions),
    RESOURCE(TEMPORARIES, temporaries),
    RESOURCE(PARAMETERS, parameters),
    RESOURCE(ATTRIBS, attributes),
    RESOURCE(ADDRESS_REGISTERS, addressRegisters),
    RESOURCE(ALU_INSTRUCTIONS, aluInstructions),
    RESOURCE(TEX_INSTRUCTIONS, textureInstructions),
    RESOURCE(TEX_INDIRECTIONS, textureIndirections),
};
#undef RESOURCE

/// The unit may take a program past the figures that it reports; the answer keeps to the figures.
bool UnderNativeLimits(const program::ProgramObject& program, const shader::ProgramLimitsRecord& limits) {
  // These conditions come before the counts: a program that is not ready for the hardware is never
  // under the limits, however small its figures are.
  if (program.readiness() != program::ProgramReadiness::Hardware || !program.info().underNativeLimits) return false;
  return std::ranges::all_of(kResources, [&](const Resource& resource) {
    // Reaching a limit is still within it: 32 used of 32 passes, 33 does not.
    return (program.info().counts.*resource.count).native <= (limits.*resource.limits).native;
  });
}

// Tries the names with a single answer first, then the table. An empty result means an unknown
// `pname`, which the caller turns into the error. `limits` has to belong to the stage of
// `program`.
std::optional<GLint> QueryProgram(const program::ProgramObject& program, const shader::ProgramLimitsRecord& limits,
                                  GLenum pname) {
  switch (pname) {
    case GL_PROGRAM_LENGTH_ARB: return static_cast<GLint>(program.text.size());
    case GL_PROGRAM_BINDING_ARB: return static_cast<GLint>(program.name());
    case GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB: return UnderNativeLimits(program, limits);
    case GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB: return program::kMaxLocalParameters;
    case GL_MAX_PROGRAM_ENV_PARAMETERS_ARB: return program::kMaxEnvironmentParameters;
  }
  for (const Resource& resource : kResources) {
    if (pname == resource.used) return (program.info().counts.*resource.count).written;
    if (pname == resource.usedNatively) return (program.info().counts.*resource.count).native;
    if (pname == resource.limit) return (limits.*resource.limits).accepted;
    if (pname == resource.nativeLimit) return (limits.*resource.limits).native;
  }
  return std::nullopt;
}

void GetProgramivARBCore(GLStateRecord& state, GLenum target, GLenum pname, GLint* params) {
  // The format is the same for all programs, so that query is answered without a look at the
  // target and without the section.
  std::optional<GLint> value = GL_PROGRAM_FORMAT_ASCII_ARB;
  if (pname != GL_PROGRAM_FORMAT_ARB) {
    const auto stage = StageOf(state, target);
    if (!stage) return;
    // Taken before the bound program is looked up and held while its figures are read.
    const NamespaceSection section(*state.links.names);
    const shader::ShaderCompileState& compiler = *state.links.compile;
    value = QueryProgram(BoundProgram(state, *stage),
                         stage == ProgramStage::Vertex ? compiler.vertexLimits : compiler.fragmentLimits, pname);
  }
  // An unknown `pname` is an error even when `params` is null; null only drops a valid answer.
  if (!value) return RecordGLError(state, GL_INVALID_ENUM);
  if (params) *params = *value;
}

enum class Scope { Environment, Local };

// The scalar and vector forms end here with a count of 1, so errors for all setters are decided in
// this one place. The range of `index` and `count` is left to the store functions, whose refusal
// becomes GL_INVALID_VALUE.
template <Scope S>
void ProgramParametersCore(GLStateRecord& state, GLenum target, GLuint index, GLsizei count, const GLfloat* values) {
  if (count <= 0) return RecordGLError(state, GL_INVALID_VALUE);
  const auto stage = StageOf(state, target);
  if (!stage) return;
  // S is a constant, but this is a plain conditional, so both calls must compile for either scope.
  const bool stored =
      S == Scope::Local
          ? program::SetProgramLocalParams(state.programs(), *stage, index, count, values)
          : program::SetProgramEnvParams(state.programs(), *stage, program::ProgramSource::Arb, index, count, values);
  if (!stored) RecordGLError(state, GL_INVALID_VALUE);
}

template <Scope S>
void ProgramParameterCore(GLStateRecord& state, GLenum target, GLuint index, float x, float y, float z, float w) {
  // The temporary vector lives until the call has returned, which keeps the pointer to its data
  // valid.
  ProgramParametersCore<S>(state, target, index, 1, Vec4{x, y, z, w}.data());
}

// Reads four values and narrows them to float, so doubles lose precision before they are stored.
template <Scope S, class T>
void ProgramParametervCore(GLStateRecord& state, GLenum target, GLuint index, const T* values) {
  Vec4 value;
  std::transform(values, values + 4, value.begin(), [](T v) { return static_cast<float>(v); });
  ProgramParametersCore<S>(state, target, index, 1, value.data());
}

template <Scope S, class T>
void GetProgramParameterCore(GLStateRecord& state, GLenum target, GLuint index, T* params) {
  const auto stage = StageOf(state, target);
  if (!stage) return;
  Vec4 value;
  // One call expression serves both scopes, which requires the two getters to keep the same
  // signature. The answer goes to a local first, so a refused index leaves the caller's memory
  // untouched.
  if (!(S == Scope::Local ? program::GetProgramLocalParam : program::GetProgramEnvParam)(state.programs(), *stage,
                                                                                         index, value))
    return RecordGLError(state, GL_INVALID_VALUE);
  if (params) std::ranges::copy(value, params);
}

}  // namespace

void InstallArbProgramEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  using enum Scope;
  AddCommand<GenProgramsARB, GenProgramsARBCore>(templates);
  AddCommand<DeleteProgramsARB, DeleteProgramsARBCore>(templates);
  AddCommand<IsProgramARB, IsProgramARBCore>(templates);
  AddCommand<BindProgramARB, BindProgramARBCore>(templates);
  AddCommand<ProgramStringARB, ProgramStringARBCore>(templates);
  AddCommand<GetProgramStringARB, GetProgramStringARBCore>(templates);
  AddCommand<GetProgramivARB, GetProgramivARBCore>(templates);

  // The float and double forms share a core because CoreCall casts each argument to the core's
  // parameter type. The vector forms need an instance per type, as pointers cannot be cast that
  // way.
  AddCommand<ProgramEnvParameter4fARB, ProgramParameterCore<Environment>>(templates);
  AddCommand<ProgramEnvParameter4dARB, ProgramParameterCore<Environment>>(templates);
  AddCommand<ProgramEnvParameter4fvARB, ProgramParametervCore<Environment, GLfloat>>(templates);
  AddCommand<ProgramEnvParameter4dvARB, ProgramParametervCore<Environment, GLdouble>>(templates);
  AddCommand<ProgramEnvParameters4fvEXT, ProgramParametersCore<Environment>>(templates);
  AddCommand<GetProgramEnvParameterfvARB, GetProgramParameterCore<Environment, GLfloat>>(templates);
  AddCommand<GetProgramEnvParameterdvARB, GetProgramParameterCore<Environment, GLdouble>>(templates);

  AddCommand<ProgramLocalParameter4fARB, ProgramParameterCore<Local>>(templates);
  AddCommand<ProgramLocalParameter4dARB, ProgramParameterCore<Local>>(templates);
  AddCommand<ProgramLocalParameter4fvARB, ProgramParametervCore<Local, GLfloat>>(templates);
  AddCommand<ProgramLocalParameter4dvARB, ProgramParametervCore<Local, GLdouble>>(templates);
  AddCommand<ProgramLocalParameters4fvEXT, ProgramParametersCore<Local>>(templates);
  AddCommand<GetProgramLocalParameterfvARB, GetProgramParameterCore<Local, GLfloat>>(templates);
  AddCommand<GetProgramLocalParameterdvARB, GetProgramParameterCore<Local, GLdouble>>(templates);
}

}  // namespace vek::gl
