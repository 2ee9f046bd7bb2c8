#pragma once

#include "context/fwd.h"

namespace vek {

void InstallTransformEntries(EntryTemplates& templates);
void InstallFixedFunctionEntries(EntryTemplates& templates);
void InstallFragmentEntries(EntryTemplates& templates);
void InstallQueryEntries(EntryTemplates& templates);

inline void InstallStateEntries(EntryTemplates& templates) {
  InstallTransformEntries(templates);
  InstallFixedFunctionEntries(templates);
  InstallFragmentEntries(templates);
  InstallQueryEntries(templates);
}

}  // namespace vek
