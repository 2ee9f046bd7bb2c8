/*
 * Answers the typed gets in two stages: a reader gathers the values as doubles, then `Convert`
 * turns each into the type asked for. `ReadParameter` looks in the parameter table first and among
 * the capabilities second. An error leaves the count at 0, so nothing is written to the caller's
 * memory.
 */
#include "gl/state/get/typed_get.h"

#include <algorithm>

#include "gl/pixel/pixel_path_state.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/conversions.h"
#include "gl/state/get/parameter_table.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

const ParameterRow* FindParameter(GLenum pname) {
  const auto table = ParameterTable();
  // The row before the first one that starts beyond `pname` is the only candidate, which holds
  // only while the table is sorted. A row that starts at 100 with a run of 4 accepts 103, but 104
  // gives 4 < 4 and fails.
  const auto after = std::ranges::upper_bound(table, pname, {}, &ParameterRow::first);
  return after != table.begin() && pname - after[-1].first < after[-1].runLength ? &after[-1] : nullptr;
}

void ReadParameter(GLStateRecord& state, GLenum pname, ParameterValues& out) {
  if (const ParameterRow* row = FindParameter(pname))
    return row->read(state, static_cast<int>(pname - row->first), out);
  const Capability* capability = FindCapability(pname);
  if (!capability) return RecordGLError(state, GL_INVALID_ENUM);
  // Without a value no answer is added, and the count stays 0.
  if (const std::optional<bool> enabled = ReadCapability(state, *capability)) out.add(*enabled);
}

// Booleans are compared with zero, not rounded, so 0.25 is true. `isColor` matters to GLint alone.
template <class T>
T Convert(double value, bool isColor) {
  if constexpr (std::is_same_v<T, GLboolean>) return value != 0;
  if constexpr (std::is_same_v<T, GLint>) return isColor ? ColorToInt(static_cast<float>(value)) : RoundToInt(value);
  return static_cast<T>(value);
}

}  // namespace

template <class T>
int GetCore(GLStateRecord& state, GLenum pname, T* out) {
  // `values` starts uninitialised; only the first `count` entries may be read.
  ParameterValues answer;
  ReadParameter(state, pname, answer);
  for (int i = 0; out && i < answer.count; ++i) out[i] = Convert<T>(answer.values[i], answer.isColor);
  return answer.count;
}

// The template's body is visible only here, so a further type needs its own line.
template int GetCore(GLStateRecord&, GLenum, GLboolean*);
template int GetCore(GLStateRecord&, GLenum, GLint*);
template int GetCore(GLStateRecord&, GLenum, GLfloat*);
template int GetCore(GLStateRecord&, GLenum, GLdouble*);

std::vector<GLenum> GetParameterNames() {
  std::vector<GLenum> names;
  for (const ParameterRow& row : ParameterTable())
    for (unsigned i = 0; i < row.runLength; ++i) names.push_back(row.first + i);
  for (const Capability& capability : Capabilities()) names.push_back(capability.name);
  return names;
}

// Works on a copy, so the stored colour keeps its range: 1.5 reads back as 1 and -0.5 as 0.
Vec4 ClampedForQuery(const GLStateRecord& state, Vec4 color) {
  if (PixelPath(state).fragmentClamp != context::ColorClamp::Off)
    for (float& component : color) component = std::clamp(component, 0.0f, 1.0f);
  return color;
}

}  // namespace vek::gl
