#pragma once

namespace vek {

class EntryTemplates;

/// glBegin, glEnd, and the commands that may come between them to give a vertex its attributes.
void InstallImmediateEntries(EntryTemplates& templates);

}  // namespace vek
