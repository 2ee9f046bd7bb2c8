/*
 * Collects the installers of the state commands, so that a single call to InstallStateEntries
 * fills a set of templates with the groups declared here.
 */
#pragma once

#include "context/fwd.h"

namespace vek::gl {

void InstallTransformEntries(context::EntryTemplates& templates);
void InstallFixedFunctionEntries(context::EntryTemplates& templates);
void InstallFragmentEntries(context::EntryTemplates& templates);
void InstallQueryEntries(context::EntryTemplates& templates);
void InstallRasterPosEntries(context::EntryTemplates& templates);
void InstallEvaluatorEntries(context::EntryTemplates& templates);
void InstallPerfMonitorEntries(context::EntryTemplates& templates);
void InstallRenderModeEntries(context::EntryTemplates& templates);

// A new group needs its declaration above and its call here; without the call its commands are not
// installed by this function.
inline void InstallStateEntries(context::EntryTemplates& templates) {
  InstallTransformEntries(templates);
  InstallFixedFunctionEntries(templates);
  InstallFragmentEntries(templates);
  InstallQueryEntries(templates);
  InstallRasterPosEntries(templates);
  InstallEvaluatorEntries(templates);
  InstallPerfMonitorEntries(templates);
  InstallRenderModeEntries(templates);
}

}  // namespace vek::gl
