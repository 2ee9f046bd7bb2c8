#include "swrast/sw_operation.h"

#include "device/hw_context.h"
#include "program/validation.h"
#include "swrast/sw_path.h"

namespace vek {

SwPathRecord::SwPathRecord(const ContextLinks& contextLinks)
    : links(contextLinks),
      programs{std::make_unique<swrast::PreparedProgram>(), std::make_unique<swrast::PreparedProgram>()} {}
SwPathRecord::~SwPathRecord() = default;

namespace swrast {

SwOperation::SwOperation(const ContextLinks& context) : context_(context), section_(*context.names) {
  ValidateProgramStateForSoftwareDraw(*context.programs);
  context.hw->finish();
}

FragmentStage& SwOperation::fragments() {
  if (!fragments_) fragments_.emplace(context_, *context_.swPath->programs.fragment);
  return *fragments_;
}

}  // namespace swrast
}  // namespace vek
