#pragma once

#include "context/fwd.h"

namespace vek {

void InstallTransformEntries(EntryTemplates& templates);
void InstallFixedFunctionEntries(EntryTemplates& templates);
void InstallFragmentEntries(EntryTemplates& templates);
void InstallQueryEntries(EntryTemplates& templates);
void InstallRasterPosEntries(EntryTemplates& templates);
void InstallEvaluatorEntries(EntryTemplates& templates);
void InstallPerfMonitorEntries(EntryTemplates& templates);
void InstallRenderModeEntries(EntryTemplates& templates);

inline void InstallStateEntries(EntryTemplates& templates) {
  InstallTransformEntries(templates);
  InstallFixedFunctionEntries(templates);
  InstallFragmentEntries(templates);
  InstallQueryEntries(templates);
  InstallRasterPosEntries(templates);
  InstallEvaluatorEntries(templates);
  InstallPerfMonitorEntries(templates);
  InstallRenderModeEntries(templates);
}

}  // namespace vek
