/*
 * Binds the commands that read state back to their cores: errors, strings, typed gets, vertex
 * attributes and query objects, along with flush, finish and the attribute stacks. Nothing but the
 * binding happens here. Cores that differ only in the type handed to the caller are one template,
 * instantiated for each slot.
 */
#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/commands/context_control.h"
#include "gl/state/commands/queries.h"
#include "gl/state/get/array_queries.h"
#include "gl/state/get/strings.h"
#include "gl/state/get/typed_get.h"

namespace vek::gl {

using context::Slot;

void InstallQueryEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::GetError, GetErrorCore>(templates);
  AddCommand<Slot::Flush, FlushCore>(templates);
  AddCommand<Slot::Finish, FinishCore>(templates);
  AddCommand<Slot::GetString, GetStringCore>(templates);
  AddCommand<Slot::GetCapabilityvQEL, GetCapabilityvQELCore>(templates);

  // The type argument must match what the slot's pointer points to: GetBooleanv fills one-byte
  // GLbooleans, and writing GLint there would overrun the caller's array.
  AddCommand<Slot::GetBooleanv, GetCore<GLboolean>>(templates);
  AddCommand<Slot::GetIntegerv, GetCore<GLint>>(templates);
  AddCommand<Slot::GetFloatv, GetCore<GLfloat>>(templates);
  AddCommand<Slot::GetDoublev, GetCore<GLdouble>>(templates);

  AddCommand<Slot::GetPointerv, GetPointervCore>(templates);
  AddCommand<Slot::GetVertexAttribPointerv, GetVertexAttribPointervCore>(templates);
  AddCommand<Slot::GetVertexAttribiv, GetVertexAttribCore<GLint>>(templates);
  AddCommand<Slot::GetVertexAttribfv, GetVertexAttribCore<GLfloat>>(templates);
  AddCommand<Slot::GetVertexAttribdv, GetVertexAttribCore<GLdouble>>(templates);

  AddCommand<Slot::GenQueries, GenQueriesCore>(templates);
  AddCommand<Slot::DeleteQueries, DeleteQueriesCore>(templates);
  AddCommand<Slot::IsQuery, IsQueryCore>(templates);
  AddCommand<Slot::BeginQuery, BeginQueryCore>(templates);
  AddCommand<Slot::EndQuery, EndQueryCore>(templates);
  AddCommand<Slot::GetQueryiv, GetQueryivCore>(templates);
  // The two slots differ in the type of the result: a count above 2147483647 fits only the GLuint
  // form.
  AddCommand<Slot::GetQueryObjectiv, GetQueryObjectCore<GLint>>(templates);
  AddCommand<Slot::GetQueryObjectuiv, GetQueryObjectCore<GLuint>>(templates);

  AddCommand<Slot::PushAttrib, PushAttribCore, CheckingFrame>(templates);
  AddCommand<Slot::PopAttrib, PopAttribCore, CheckingFrame>(templates);
  AddCommand<Slot::PushClientAttrib, PushClientAttribCore, CheckingFrame>(templates);
  AddCommand<Slot::PopClientAttrib, PopClientAttribCore, CheckingFrame>(templates);
}

}  // namespace vek::gl
