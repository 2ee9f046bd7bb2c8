// The commands that ask about shaders and programs.

#include <algorithm>
#include <optional>

#include "context/state/enum_table.h"
#include "gl/api/entry_frame.h"
#include "gl/api/glsl_entries.h"
#include "program/glsl/uniforms.h"

namespace vek::gl {

using program::GlslProgram;
using program::GlslShader;
using program::GlslSymbol;
using program::ProgramStage;
using shader::SymbolKind;

namespace {

/// A room for a negative number of characters or names is refused before the object is looked at.
bool RefusesRoom(GLStateRecord& state, GLsizei room) {
  // Zero is accepted. A result of true means that the error is already recorded and the caller
  // only has to return.
  if (room >= 0) return false;
  RecordGLError(state, GL_INVALID_VALUE);
  return true;
}

void WriteString(std::string_view text, GLsizei bufferSize, GLsizei* length, GLchar* buffer) {
  // One place is kept for the terminator: 12 characters into a buffer of 10 copy 9 and report 9.
  // The maximum keeps a size of 0 from becoming -1, which would turn into a huge unsigned limit.
  // Without a buffer the length is still reported, as the number that would have fitted.
  const size_t size = std::min<size_t>(text.size(), std::max(bufferSize, 1) - 1);
  if (buffer && bufferSize > 0) *std::copy_n(text.data(), size, buffer) = '\0';
  if (length) *length = static_cast<GLsizei>(size);
}

// The pieces are joined with nothing between them. The length query and GetShaderSourceCore both
// use this text, so their sizes agree.
std::string WholeSource(const GlslShader& shader) {
  std::string text;
  for (const std::string& source : shader.sources) text += source;
  return text;
}

// Each name counts with its terminator, so "color" needs 6. Without symbols the result is 0, not
// 1.
size_t LongestName(const std::vector<const GlslSymbol*>& symbols) {
  size_t longest = 0;
  for (const GlslSymbol* symbol : symbols) longest = std::max(longest, symbol->name.size() + 1);
  return longest;
}

// An empty result means that shaders have no such parameter. No error is recorded here, because
// the callers choose different ones for it.
std::optional<size_t> Parameter(const GlslShader& shader, GLenum pname) {
  switch (pname) {
    case GL_SHADER_TYPE: return shader.stage == ProgramStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
    case GL_DELETE_STATUS: return shader.isDeleted();
    case GL_COMPILE_STATUS: return shader.compiled;
    // An empty log reports 0, without room for a terminator, while a log of 5 characters reports
    // 6.
    case GL_INFO_LOG_LENGTH: return shader.infoLog.empty() ? 0 : shader.infoLog.size() + 1;
    case GL_SHADER_SOURCE_LENGTH: return shader.sources.empty() ? 0 : WholeSource(shader).size() + 1;
    default: return std::nullopt;
  }
}

std::optional<size_t> Parameter(const GlslProgram& program, GLenum pname) {
  switch (pname) {
    case GL_DELETE_STATUS: return program.isDeleted();
    case GL_LINK_STATUS: return program.linked;
    case GL_VALIDATE_STATUS: return program.validated;
    case GL_INFO_LOG_LENGTH:
      return program.linkLog.empty() && program.validationLog.empty() ? 0 : program.infoLog().size() + 1;
    case GL_ATTACHED_SHADERS: return program.shaders.size();
    // The count comes from the same list that GetActiveSymbolCore indexes, so each index below it
    // is valid there.
    case GL_ACTIVE_UNIFORMS: return program.activeSymbols(true).size();
    case GL_ACTIVE_UNIFORM_MAX_LENGTH: return LongestName(program.activeSymbols(true));
    case GL_ACTIVE_ATTRIBUTES: return program.activeSymbols(false).size();
    case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH: return LongestName(program.activeSymbols(false));
    default: return std::nullopt;
  }
}

template <class Object>
bool IsCore(GLStateRecord& state, GLuint name) {
  const context::NamespaceSection section(*state.links.names);
  // Unlike NamedGlslObject, this records no error for a name that does not fit; the answer is the
  // whole result.
  return state.links.names->isObjectName(Object::kKind, name);
}

template <class Object>
void GetParameterCore(GLStateRecord& state, GLuint name, GLenum pname, GLint* params) {
  const NamedGlslObject<Object> object(state, name);
  if (!object) return;
  const std::optional<size_t> value = Parameter(*object, pname);
  // There is no return after the error, so an unknown parameter also writes 0 to `params`.
  if (!value) RecordGLError(state, GL_INVALID_ENUM);
  if (params) *params = static_cast<GLint>(value.value_or(0));
}

/// The older extension's names for these parameters have the same values.
bool IsObjectParameter(GLenum pname) {
  return pname == GL_OBJECT_SUBTYPE_ARB ||
         (pname >= GL_OBJECT_DELETE_STATUS_ARB && pname <= GL_OBJECT_ACTIVE_ATTRIBUTE_MAX_LENGTH_ARB);
}

template <class T>
void GetObjectParameterCore(GLStateRecord& state, GLuint name, GLenum pname, T* params) {
  // Both kinds are looked up under one section, since the command does not say which one it means.
  // If neither is found, `value` stays empty and the choice of error below covers that too.
  const context::NamespaceSection section(*state.links.names);
  const GlslShader* shader = state.links.names->lookup<GlslShader>(name);
  const GlslProgram* program = state.links.names->lookup<GlslProgram>(name);
  std::optional<size_t> value;
  // The object type is answered here and not in Parameter, so GetShaderiv and GetProgramiv refuse
  // GL_OBJECT_TYPE_ARB.
  if (shader) value = pname == GL_OBJECT_TYPE_ARB ? GL_SHADER_OBJECT_ARB : Parameter(*shader, pname);
  if (program) value = pname == GL_OBJECT_TYPE_ARB ? GL_PROGRAM_OBJECT_ARB : Parameter(*program, pname);
  // The type query can fail only when the name is no object, hence GL_INVALID_VALUE. A parameter
  // that exists but does not apply, such as the link status of a shader, is GL_INVALID_OPERATION,
  // and an unknown one is GL_INVALID_ENUM.
  if (!value)
    RecordGLError(state, pname == GL_OBJECT_TYPE_ARB ? GL_INVALID_VALUE
                         : IsObjectParameter(pname)  ? GL_INVALID_OPERATION
                                                     : GL_INVALID_ENUM);
  // After a failure the integer form writes 0, while the float form leaves `params` untouched.
  if (params && (value || std::is_integral_v<T>)) *params = static_cast<T>(value.value_or(0));
}

GLuint GetHandleARBCore(GLStateRecord& state, GLenum pname) {
  // UseProgramCore keeps this name and sets it to 0 when no program is in use, so 0 without an
  // error is a valid answer.
  if (pname == GL_PROGRAM_OBJECT_ARB) return state.program.currentProgram;
  RecordGLError(state, GL_INVALID_ENUM);
  return 0;
}

void GetShaderInfoLogCore(GLStateRecord& state, GLuint name, GLsizei size, GLsizei* length, GLchar* log) {
  if (RefusesRoom(state, size)) return;
  if (const NamedShader shader(state, name); shader) WriteString(shader->infoLog, size, length, log);
}

void GetProgramInfoLogCore(GLStateRecord& state, GLuint name, GLsizei size, GLsizei* length, GLchar* log) {
  if (RefusesRoom(state, size)) return;
  if (const NamedProgram program(state, name); program) WriteString(program->infoLog(), size, length, log);
}

// Whatever is not a program goes to the shader form, which then records the error for an unknown
// name.
void GetInfoLogARBCore(GLStateRecord& state, GLuint name, GLsizei size, GLsizei* length, GLchar* log) {
  (IsCore<GlslProgram>(state, name) ? GetProgramInfoLogCore : GetShaderInfoLogCore)(state, name, size, length, log);
}

void GetShaderSourceCore(GLStateRecord& state, GLuint name, GLsizei size, GLsizei* length, GLchar* source) {
  if (RefusesRoom(state, size)) return;
  if (const NamedShader shader(state, name); shader) WriteString(WholeSource(*shader), size, length, source);
}

void GetAttachedShadersCore(GLStateRecord& state, GLuint name, GLsizei room, GLsizei* count, GLuint* names) {
  if (RefusesRoom(state, room)) return;
  const NamedProgram program(state, name);
  if (!program) return;
  GLsizei written = 0;
  // Vertex shaders come first, whatever the order of attachment: fragment 1, vertex 2 and fragment
  // 3 are listed as 2, 1, 3. With room for two, the result is 2, 1 and a count of 2. Without an
  // array nothing is written, so the count is 0.
  for (ProgramStage stage : {ProgramStage::Vertex, ProgramStage::Fragment})
    for (const context::ObjectRef<GlslShader>& shader : program->shaders)
      if (shader->stage == stage && names && written < room) names[written++] = shader->name();
  if (count) *count = written;
}

template <bool Uniform>
void GetActiveSymbolCore(GLStateRecord& state, GLuint name, GLuint index, GLsizei bufferSize, GLsizei* length,
                         GLint* size, GLenum* type, GLchar* buffer) {
  if (RefusesRoom(state, bufferSize)) return;
  const NamedProgram program(state, name);
  if (!program) return;
  // The index is a position in this filtered list and not a location; GetLocationCore numbers
  // uniforms by the full symbol list.
  const std::vector<const GlslSymbol*> symbols = program->activeSymbols(Uniform);
  if (index >= symbols.size()) return RecordGLError(state, GL_INVALID_VALUE);
  WriteString(symbols[index]->name, bufferSize, length, buffer);
  if (size) *size = static_cast<GLint>(symbols[index]->arraySize);
  if (type) *type = program::ShapeOf(symbols[index]->type).glType;
}

template <bool Uniform>
GLint GetLocationCore(GLStateRecord& state, GLuint name, const GLchar* text) {
  const NamedProgram program(state, name);
  // An unknown name has already recorded its error in NamedProgram, so only a program that exists
  // but is not linked needs one here.
  if (program && !program->linked) {
    RecordGLError(state, GL_INVALID_OPERATION);
    return -1;
  }
  // Empty text must stop here, or it would match a symbol whose `arrayName` is empty.
  if (!program || !text || !*text) return -1;
  for (const GlslSymbol& symbol : program->symbols) {
    // Either spelling of a symbol matches, and the first match of the wanted sort settles the
    // answer.
    if (symbol.isUniform() != Uniform || (symbol.name != text && symbol.arrayName != text)) continue;
    // A uniform's location is its position in `symbols`, so the third symbol has location 2.
    // Reordering that list would change locations the application already holds. Uniforms that are
    // not the user's own give -1.
    if (Uniform) return symbol.isUserUniform() ? static_cast<GLint>(&symbol - program->symbols.data()) : -1;
    // Generic attributes are numbered from Generic0, so the kind three places after it gives
    // location 3. The generic kinds have to stay consecutive, with VertexId after them as the
    // limit. Other attributes give -1.
    const bool isGeneric = symbol.kind >= SymbolKind::Generic0 && symbol.kind < SymbolKind::VertexId;
    return isGeneric ? static_cast<GLint>(symbol.kind) - static_cast<GLint>(SymbolKind::Generic0) : -1;
  }
  return -1;
}

}  // namespace

void InstallGlslQueryEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  AddCommand<IsShader, IsCore<GlslShader>>(templates);
  AddCommand<IsProgram, IsCore<GlslProgram>>(templates);
  AddCommand<GetShaderiv, GetParameterCore<GlslShader>>(templates);
  AddCommand<GetProgramiv, GetParameterCore<GlslProgram>>(templates);
  AddCommand<GetObjectParameterfvARB, GetObjectParameterCore<GLfloat>>(templates);
  AddCommand<GetObjectParameterivARB, GetObjectParameterCore<GLint>>(templates);
  AddCommand<GetHandleARB, GetHandleARBCore>(templates);
  AddCommand<GetShaderInfoLog, GetShaderInfoLogCore>(templates);
  AddCommand<GetProgramInfoLog, GetProgramInfoLogCore>(templates);
  AddCommand<GetInfoLogARB, GetInfoLogARBCore>(templates);
  AddCommand<GetShaderSource, GetShaderSourceCore>(templates);
  AddCommand<GetAttachedShaders, GetAttachedShadersCore>(templates);
  // The flag selects the sort of symbol, true for uniforms and false for attributes, here and in
  // the location queries.
  AddCommand<GetActiveUniform, GetActiveSymbolCore<true>>(templates);
  AddCommand<GetActiveAttrib, GetActiveSymbolCore<false>>(templates);
  AddCommand<GetUniformLocation, GetLocationCore<true>>(templates);
  AddCommand<GetAttribLocation, GetLocationCore<false>>(templates);
}

}  // namespace vek::gl
