#pragma once

namespace vek {

class EntryTemplates;

/// The commands of the client arrays and the draws from them.
void InstallVertexEntries(EntryTemplates& templates);

}  // namespace vek
