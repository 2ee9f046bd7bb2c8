#pragma once

#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "program/glsl/glsl_objects.h"

namespace vek::gl {

void InstallGlslObjectEntries(context::EntryTemplates& templates);
void InstallGlslQueryEntries(context::EntryTemplates& templates);
void InstallUniformEntries(context::EntryTemplates& templates);

/// The shader or the program that a command names, locked for the length of the command. When there is none, the error
/// has been recorded.
template <class Object>
class NamedGlslObject {
 public:
  NamedGlslObject(GLStateRecord& state, GLuint name)
      : section_(*state.links.names), object_(state.links.names->lookup<Object>(name)) {
    if (object_) return;
    const bool isOtherKind = state.links.names->table(Object::kKind).lookup(name) != nullptr;
    RecordGLError(state, isOtherKind ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
  }

  explicit operator bool() const { return object_ != nullptr; }
  Object& operator*() const { return *object_; }
  Object* operator->() const { return object_; }

 private:
  context::NamespaceSection section_;
  Object* object_;
};

using NamedShader = NamedGlslObject<program::GlslShader>;
using NamedProgram = NamedGlslObject<program::GlslProgram>;

}  // namespace vek::gl
