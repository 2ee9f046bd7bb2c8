/*
 * Funnels the uniform commands into one description of the data, which goes to SetProgramUniform.
 * The scalar commands pack their arguments into an array and join the vector path; the vector and
 * matrix commands fill in the description and meet in Set, which records the result. Reading back
 * goes through doubles that are then converted to the caller's type.
 */
#include "gl/api/entry_frame.h"
#include "gl/api/glsl_entries.h"
#include "gl/state/conversions.h"
#include "program/glsl/uniforms.h"

namespace vek::gl {
namespace {

void Set(GLStateRecord& state, GLint location, const program::UniformData& data) {
  // A null pointer is refused only where values would be read from it: location -1 and a count of 0 read none.
  const bool readsValues = data.count > 0 && location != -1;
  // Null values with a count of 3 at location 5 give InvalidValue. With a count of 0, or at
  // location -1, the call goes on and SetProgramUniform decides the result.
  RecordGLError(state, data.values || !readsValues ? program::SetProgramUniform(state.programs(), location, data)
                                                   : context::GlResult::InvalidValue);
}

template <class T, int Components>
void UniformvCore(GLStateRecord& state, GLint location, GLsizei count, const T* values) {
  Set(state, location, {values, count, std::is_same_v<T, GLfloat>, Components});
}

template <class T, class... More>
void UniformCore(GLStateRecord& state, GLint location, T first, More... more) {
  // The array lives until the end of this statement, so the values must be read before
  // UniformvCore returns. Uniform3f arrives there as one element of 3 components.
  UniformvCore<T, 1 + sizeof...(More)>(state, location, 1, std::array{first, more...}.data());
}

template <int Columns, int Rows>
void UniformMatrixCore(GLStateRecord& state, GLint location, GLsizei count, bool transposed, const GLfloat* values) {
  // Rows come before columns here, the reverse of the command's name: UniformMatrix2x3fv has 2
  // columns of 3 rows and passes 3, then 2.
  Set(state, location, {values, count, true, Rows, Columns, transposed});
}

template <class T>
void GetUniformCore(GLStateRecord& state, GLuint name, GLint location, T* params) {
  const NamedProgram program(state, name);
  if (!program) return;
  const std::vector<double> values = program::GetGlslUniform(state.links, *program, location);
  // An empty vector is the sign of failure, and the error is recorded even when params is null.
  if (values.empty()) return RecordGLError(state, GL_INVALID_OPERATION);
  // A double holds each 32-bit integer and float exactly, so the detour through doubles loses
  // nothing by itself.
  for (size_t i = 0; params && i < values.size(); ++i)
    params[i] = static_cast<T>(std::is_integral_v<T> ? TruncateToInt(values[i]) : values[i]);
}

}  // namespace

void InstallUniformEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  using F = GLfloat;
  using I = GLint;
  AddCommand<Uniform1f, UniformCore<F>>(templates);
  AddCommand<Uniform2f, UniformCore<F, F>>(templates);
  AddCommand<Uniform3f, UniformCore<F, F, F>>(templates);
  AddCommand<Uniform4f, UniformCore<F, F, F, F>>(templates);
  AddCommand<Uniform1i, UniformCore<I>>(templates);
  AddCommand<Uniform2i, UniformCore<I, I>>(templates);
  AddCommand<Uniform3i, UniformCore<I, I, I>>(templates);
  AddCommand<Uniform4i, UniformCore<I, I, I, I>>(templates);
  AddCommand<Uniform1fv, UniformvCore<F, 1>>(templates);
  AddCommand<Uniform2fv, UniformvCore<F, 2>>(templates);
  AddCommand<Uniform3fv, UniformvCore<F, 3>>(templates);
  AddCommand<Uniform4fv, UniformvCore<F, 4>>(templates);
  AddCommand<Uniform1iv, UniformvCore<I, 1>>(templates);
  AddCommand<Uniform2iv, UniformvCore<I, 2>>(templates);
  AddCommand<Uniform3iv, UniformvCore<I, 3>>(templates);
  AddCommand<Uniform4iv, UniformvCore<I, 4>>(templates);
  AddCommand<UniformMatrix2fv, UniformMatrixCore<2, 2>>(templates);
  AddCommand<UniformMatrix3fv, UniformMatrixCore<3, 3>>(templates);
  AddCommand<UniformMatrix4fv, UniformMatrixCore<4, 4>>(templates);
  AddCommand<UniformMatrix2x3fv, UniformMatrixCore<2, 3>>(templates);
  AddCommand<UniformMatrix3x2fv, UniformMatrixCore<3, 2>>(templates);
  AddCommand<UniformMatrix2x4fv, UniformMatrixCore<2, 4>>(templates);
  AddCommand<UniformMatrix4x2fv, UniformMatrixCore<4, 2>>(templates);
  AddCommand<UniformMatrix3x4fv, UniformMatrixCore<3, 4>>(templates);
  AddCommand<UniformMatrix4x3fv, UniformMatrixCore<4, 3>>(templates);
  AddCommand<GetUniformfv, GetUniformCore<F>>(templates);
  AddCommand<GetUniformiv, GetUniformCore<I>>(templates);
}

}  // namespace vek::gl
