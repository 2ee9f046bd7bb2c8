#pragma once

#include "context/names/object_namespace.h"
#include "gl/driver_context.h"
#include "gl/state/gl_error.h"

// The commands that are the same for every kind of object.

namespace vek::gl {

/// The list of a glGen or glDelete command. Empty, and an error, for a negative count; empty for a null list.
template <class Name>
std::span<Name> CheckedNames(const context::ContextLinks& context, GLsizei count, Name* names) {
  if (count < 0) RecordGLError(context, GL_INVALID_VALUE);
  return count > 0 && names ? std::span(names, count) : std::span<Name>();
}

template <context::ObjectKind Kind>
void GenNamesCore(DriverContext& context, GLsizei count, GLuint* names) {
  const context::NamespaceSection section(*context.names);
  context.names->generateNames(Kind, CheckedNames(context, count, names));
}

template <context::ObjectKind Kind>
bool IsNameCore(DriverContext& context, GLuint name) {
  const context::NamespaceSection section(*context.names);
  return context.names->isObjectName(Kind, name);
}

}  // namespace vek::gl
