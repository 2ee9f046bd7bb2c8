// The commands that make, change and delete shaders and programs.

#include <algorithm>
#include <cstring>

#include "config/settings.h"
#include "gl/api/entry_frame.h"
#include "gl/api/glsl_entries.h"
#include "program/glsl/program_in_use.h"
#include "program/stage_selection.h"

namespace vek::gl {

using config::Option;
using context::NamespaceSection;
using program::GlslProgram;
using program::GlslShader;

namespace {

constexpr program::PerStage<const char*> kPassThroughSources = {
    .fragment = "void main()\n{gl_FragColor = gl_Color;}\n",
    .vertex = "void main()\n{gl_Position = ftransform();\ngl_FrontColor = gl_Color;}\n",
};
// Filled by position, so the fragment option has to stay first, in the member order that the
// designated initializers above follow.
constexpr program::PerStage<Option> kPassThroughOptions = {Option::PassThroughFragmentShaders,
                                                           Option::PassThroughVertexShaders};

template <class Object, class Argument>
GLuint Create(GLStateRecord& state, const Argument& argument) {
  context::ObjectNamespace& names = *state.links.names;
  const NamespaceSection section(names);
  GLuint name = 0;
  // The section spans both steps, so that no other holder of it can come between the new name and
  // the creation of its object.
  names.generateNames(Object::kKind, {&name, 1});
  names.lookupOrCreate<Object>(name, argument);
  return name;
}

GLuint CreateShaderCore(GLStateRecord& state, GLenum type) {
  if (type == GL_VERTEX_SHADER) return Create<GlslShader>(state, program::ProgramStage::Vertex);
  if (type == GL_FRAGMENT_SHADER) return Create<GlslShader>(state, program::ProgramStage::Fragment);
  RecordGLError(state, GL_INVALID_ENUM);
  return 0;
}

GLuint CreateProgramCore(GLStateRecord& state) { return Create<GlslProgram>(state, state.links); }

template <class Object>
void DeleteCore(GLStateRecord& state, GLuint name) {
  // Zero is ignored silently. Without this return the lookup below would record GL_INVALID_VALUE
  // for it.
  if (name == 0) return;
  // Deletion only marks the object, and a second delete of the same name finds the mark and does
  // nothing.
  if (const NamedGlslObject<Object> object(state, name); object && !object->isDeleted()) object->markDeleted();
}

void DeleteObjectARBCore(GLStateRecord& state, GLuint name) {
  // Held from the lookup to the end of the deletion, so that the name keeps its kind in between.
  // DeleteCore enters the section again, so sections on one thread have to nest.
  const NamespaceSection section(*state.links.names);
  // A name that is neither kind takes the shader branch, where the error is recorded.
  state.links.names->lookup<GlslProgram>(name) ? DeleteCore<GlslProgram>(state, name)
                                               : DeleteCore<GlslShader>(state, name);
}

void ShaderSourceCore(GLStateRecord& state, GLuint name, GLsizei count, const GLchar* const* strings,
                      const GLint* lengths) {
  const NamedShader shader(state, name);
  if (!shader) return;
  // Everything is checked before the old sources are cleared, so a refused call leaves the shader
  // as it was. A count of 0 is valid even without an array and leaves the shader with no source.
  if (count < 0 || (count > 0 && (!strings || std::count(strings, strings + count, nullptr) != 0)))
    return RecordGLError(state, GL_INVALID_VALUE);

  shader->sources.clear();
  // Each string is copied, so the caller's memory is not needed afterwards. A positive length is
  // an upper limit that a terminator can cut short: "void main()" with length 4 is kept as "void".
  // Without lengths, or with a negative one, the string has to be terminated.
  for (GLsizei i = 0; i < count; ++i)
    shader->sources.emplace_back(strings[i],
                                 lengths && lengths[i] > 0 ? strnlen(strings[i], lengths[i]) : std::strlen(strings[i]));
  // Shaders that hold only helper functions are kept. Replacing them as well would give a stage
  // made of several shaders more than one main.
  const auto definesMain = [](const std::string& source) { return source.find("main(") != source.npos; };
  if (config::CurrentSettings.options[kPassThroughOptions[shader->stage]].on() &&
      std::ranges::any_of(shader->sources, definesMain))
    shader->sources = {kPassThroughSources[shader->stage]};
}

void CompileShaderCore(GLStateRecord& state, GLuint name) {
  if (const NamedShader shader(state, name); shader) shader->compile(state.links);
}

template <bool Attach>
void AttachmentCore(GLStateRecord& state, GLuint programName, GLuint shaderName) {
  const context::ObjectNamespace& names = *state.links.names;
  // Both names are resolved under one section and without NamedGlslObject, because the error
  // depends on the two lookups together.
  const NamespaceSection section(*state.links.names);
  GlslProgram* program = names.lookup<GlslProgram>(programName);
  GlslShader* shader = names.lookup<GlslShader>(shaderName);
  if (!program || !shader) {
    // Matters when both lookups fail: two existing objects given in exchanged places are
    // GL_INVALID_OPERATION, while two names that mean nothing are GL_INVALID_VALUE.
    const bool swapped = names.lookup<GlslShader>(programName) && names.lookup<GlslProgram>(shaderName);
    return RecordGLError(state, program || shader || swapped ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
  }
  const auto attached = std::ranges::find(program->shaders, shader, &context::ObjectRef<GlslShader>::get);
  // One comparison covers both directions: attaching a shader that is already there and detaching
  // one that is not. Past this line a detach has a valid iterator to erase.
  if ((attached != program->shaders.end()) == Attach) return RecordGLError(state, GL_INVALID_OPERATION);
  if (Attach) {
    program->shaders.emplace_back(shader);
  } else {
    program->shaders.erase(attached);
  }
}

void BindAttribLocationCore(GLStateRecord& state, GLuint name, GLuint index, const GLchar* attribute) {
  const NamedProgram program(state, name);
  if (!program || !attribute) return;
  // The prefix is tested before the index, so "gl_Vertex" with an index that is too large gives
  // GL_INVALID_OPERATION.
  if (std::string_view(attribute).starts_with("gl_")) return RecordGLError(state, GL_INVALID_OPERATION);
  if (index >= context::kMaxVertexAttribs) return RecordGLError(state, GL_INVALID_VALUE);
  // Binding the same attribute again replaces its index. Two attributes may be given the same
  // index here without an error.
  program->attributeBindings[attribute] = static_cast<int>(index);
}

void LinkProgramCore(GLStateRecord& state, GLuint name) {
  const NamedProgram program(state, name);
  // A false result is reported as GL_OUT_OF_MEMORY. Whether the program is usable is kept in its
  // `linked` flag, which UseProgramCore tests.
  if (program && !program::LinkGlslProgramObject(state.programs(), *program)) RecordGLError(state, GL_OUT_OF_MEMORY);
}

void ValidateProgramCore(GLStateRecord& state, GLuint name) {
  if (const NamedProgram program(state, name); program) program->validate();
}

void UseProgramCore(GLStateRecord& state, GLuint name) {
  const NamespaceSection section(*state.links.names);
  // With the option on, each name is treated like 0 before it is looked up, so even an unknown one
  // records no error.
  if (name == 0 || config::CurrentSettings.options[Option::NoGlslPrograms].on()) {
    state.program.currentProgram = 0;
    return program::UseGlslProgram(state.programs(), nullptr);
  }
  const NamedProgram program(state, name);
  if (!program) return;
  // Returns before anything is changed, so the program that was current stays in use.
  if (!program->linked) return RecordGLError(state, GL_INVALID_OPERATION);
  state.program.currentProgram = name;
  // Lighting state is not validated while nothing can read it.
  MarkDirty(state, StateGroup::Lighting);
  program::UseGlslProgram(state.programs(), &*program);
}

}  // namespace

void InstallGlslObjectEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  AddCommand<CreateShader, CreateShaderCore>(templates);
  AddCommand<CreateProgram, CreateProgramCore>(templates);
  AddCommand<DeleteShader, DeleteCore<GlslShader>>(templates);
  AddCommand<DeleteProgram, DeleteCore<GlslProgram>>(templates);
  AddCommand<DeleteObjectARB, DeleteObjectARBCore>(templates);
  AddCommand<ShaderSource, ShaderSourceCore>(templates);
  AddCommand<CompileShader, CompileShaderCore>(templates);
  AddCommand<AttachShader, AttachmentCore<true>>(templates);
  AddCommand<DetachShader, AttachmentCore<false>>(templates);
  AddCommand<BindAttribLocation, BindAttribLocationCore>(templates);
  AddCommand<LinkProgram, LinkProgramCore>(templates);
  AddCommand<ValidateProgram, ValidateProgramCore>(templates);
  AddCommand<UseProgram, UseProgramCore>(templates);
}

}  // namespace vek::gl
