#pragma once

namespace vek::context {
class EntryTemplates;
}  // namespace vek::context

namespace vek::gl {

/// glBegin, glEnd, and the commands that may come between them to give a vertex its attributes.
void InstallImmediateEntries(context::EntryTemplates& templates);

}  // namespace vek::gl
