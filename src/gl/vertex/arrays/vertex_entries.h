#pragma once

namespace vek::context {
class EntryTemplates;
}  // namespace vek::context

namespace vek::gl {

/// The commands of the client arrays and the draws from them.
void InstallVertexEntries(context::EntryTemplates& templates);

}  // namespace vek::gl
