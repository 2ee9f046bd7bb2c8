/*
 * Rewrites vertex program texts and adjusts lighting state before calls go on to the driver. One
 * program hook works from the text alone; the other hooks share the `VertexBlendHookObject` that
 * hangs on the context, and act as plain pass-throughs when there is none. That object remembers
 * the specular mode the application asked for, which may differ from the one in force while vertex
 * programs are enabled.
 */
#include <array>
#include <string>
#include <string_view>

#include "behaviour/app_hook_functions.h"
#include "behaviour/hook_lists.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/commands/lights.h"
#include "gl/state/get/strings.h"
#include "gl/state/state_record.h"

namespace vek::behaviour {

using context::Slot;
using gl::DriverContext;

namespace {

constexpr std::string_view kVertexHeader = "!!ARBvp1.0";
constexpr std::string_view kPositionInvariant = "OPTION ARB_position_invariant;";

/// An assembly text as the application gave it: not ended by a zero, so only `length` bytes are read.
std::string_view ProgramText(GLsizei length, const void* text) {
  // A negative length must be caught before the cast, which would make it a huge size.
  if (!text || length <= 0) return {};
  return {static_cast<const char*>(text), static_cast<size_t>(length)};
}

/// Where the program's own statements begin: after its header, and after the option that must precede them.
size_t HeaderEnd(std::string_view program) {
  if (const size_t option = program.find(kPositionInvariant); option != program.npos)
    return option + kPositionInvariant.size();
  // This offset, 10, is valid only for a text that begins with the header, so the caller tests
  // that first.
  return kVertexHeader.size();
}

void PassProgramString(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text) {
  gl::Execute<Slot::ProgramStringARB>(context, target, format, length, text);
}

// The cast is unchecked: whatever object the context's hooks carry must be a
// `VertexBlendHookObject`.
VertexBlendHookObject* WowObject(DriverContext& context) {
  return static_cast<VertexBlendHookObject*>(context.hooks->object.get());
}

/// Sets the colour control as glLightModel would, when it differs.
void ForceColorControl(DriverContext& context, GLenum control) {
  GLint current = 0;
  gl::Execute<Slot::GetIntegerv>(context, GLenum{GL_LIGHT_MODEL_COLOR_CONTROL}, &current);
  if (static_cast<GLenum>(current) == control) return;
  const GLfloat value = static_cast<GLfloat>(control);
  // Writing through the core leaves `separateSpecular` alone, so the application's own choice
  // survives for `DisableHookWow`.
  gl::LightModelfvCore(*context.state, GL_LIGHT_MODEL_COLOR_CONTROL, &value);
}

}  // namespace

void ProgramStringHookIl2(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text) {
  const std::string_view program = ProgramText(length, text);
  std::string insertion;
  for (int unit = 0; unit < 8; ++unit) {
    const std::string output = "result.texcoord[" + std::to_string(unit) + "]";
    // A program that names result.texcoord[2] gets a MOV that sets its w to 1.0. As this goes
    // before the program's own statements, a w that the program writes itself still wins.
    if (program.find(output) != program.npos) insertion += "\nMOV " + output + ".w, {0.0, 0.0, 0.0, 1.0};";
  }
  if (target != GL_VERTEX_PROGRAM_ARB || insertion.empty() || !program.starts_with(kVertexHeader))
    return PassProgramString(context, target, format, length, text);

  std::string spliced(program);
  spliced.insert(HeaderEnd(program), insertion);
  PassProgramString(context, target, format, static_cast<GLsizei>(spliced.size()), spliced.data());
}

void LightModeliHookWow(DriverContext& context, GLenum pname, GLint param) {
  if (VertexBlendHookObject* object = WowObject(context); object && pname == GL_LIGHT_MODEL_COLOR_CONTROL) {
    // Any other value leaves the remembered mode as it was and is passed on for the driver to
    // judge.
    if (param == GL_SEPARATE_SPECULAR_COLOR) object->separateSpecular = true;
    if (param == GL_SINGLE_COLOR) object->separateSpecular = false;
  }
  gl::Execute<Slot::LightModeli>(context, pname, param);
}

void EnableHookWow(DriverContext& context, GLenum cap) {
  const VertexBlendHookObject* object = WowObject(context);
  // With separate specular requested and fragment programs off, enabling vertex programs switches
  // the control to single colour. Between glBegin and glEnd glEnable is an error, so nothing may
  // change then.
  if (object && cap == GL_VERTEX_PROGRAM_ARB && !context.insideBeginEnd && object->separateSpecular &&
      !gl::IsEnabledCore(*context.state, GL_FRAGMENT_PROGRAM_ARB))
    ForceColorControl(context, GL_SINGLE_COLOR);
  gl::Execute<Slot::Enable>(context, cap);
}

void DisableHookWow(DriverContext& context, GLenum cap) {
  const VertexBlendHookObject* object = WowObject(context);
  // Fragment programs need no test here: whatever the enabling did, the control is brought back to
  // the remembered mode, and nothing is written if it already agrees.
  if (object && cap == GL_VERTEX_PROGRAM_ARB && !context.insideBeginEnd)
    ForceColorControl(context, object->separateSpecular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
  gl::Execute<Slot::Disable>(context, cap);
}

void ProgramEnvParameter4fvHookWow(DriverContext& context, GLenum target, GLuint index, const GLfloat* values) {
  if (VertexBlendHookObject* object = WowObject(context); object && target == GL_VERTEX_PROGRAM_ARB && values) {
    // When `update` returns false the call ends here and never reaches the driver. Null `values`
    // skip this step, since four floats are read.
    if (!object->parameters.update(index, {values[0], values[1], values[2], values[3]})) return;
  }
  gl::Execute<Slot::ProgramEnvParameter4fvARB>(context, target, index, values);
}

void ProgramStringHookWow(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text) {
  constexpr std::string_view kWeight = "vertex.weight", kAttribute = "vertex.attrib[1]";
  const VertexBlendHookObject* object = WowObject(context);
  const std::string_view program = ProgramText(length, text);
  // Renaming is needed only without GL_ARB_vertex_blend; generic attribute 1 is the one that
  // ARB_vertex_program pairs with the vertex weight.
  if (!object || object->hasVertexBlend || target != GL_VERTEX_PROGRAM_ARB || program.empty())
    return PassProgramString(context, target, format, length, text);

  std::string renamed;
  size_t from = 0;
  for (size_t at = program.find(kWeight); at != program.npos; at = program.find(kWeight, from)) {
    renamed.append(program.substr(from, at - from)).append(kAttribute);
    // For "MOV R0, vertex.weight;" the match is at 8 and `from` becomes 21, leaving ";" for the
    // final append. A match always leaves `from` above 0, so 0 means that nothing was renamed.
    from = at + kWeight.size();
  }
  if (from == 0) return PassProgramString(context, target, format, length, text);
  renamed.append(program.substr(from));
  PassProgramString(context, target, format, static_cast<GLsizei>(renamed.size()), renamed.data());
}

void InstallVertexBlendHooks(gl::AppHookContext& hooks, VertexBlendHookObject* object) {
  context::DispatchTable* table = InstallHookList(hooks, HookList::VertexBlendWow);
  // The hooks are installed even without an object.
  if (!object) return;
  object->table = table;
  object->hasVertexBlend =
      gl::BuildExtensionString(*hooks.links.state).find("GL_ARB_vertex_blend") != std::string::npos;
}

}  // namespace vek::behaviour
