// The record's members belong to the folders of every road, so it is made and destroyed here, where all their types
// are known.

#include "gl/driver_context.h"

#include "capture/capture_record.h"
#include "gl/dlist/list_state.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/evaluators/evaluator_state.h"
#include "gl/vertex/render_mode_state.h"
#include "mt/mt_queue.h"
#include "trace/call_trace_state.h"

namespace vek::gl {

DriverContext::DriverContext(const context::ContextLinks& links)
    : context::ContextLinks(links),
      batch(*this),
      arrays(*this),
      emission(*this),
      lists(std::make_unique<ListState>(*this)),
      attribStacks(std::make_unique<AttribStacks>()),
      evaluators(std::make_unique<EvaluatorState>()),
      renderMode(std::make_unique<RenderModeState>(*this)),
      trace(std::make_unique<trace::CallTraceState>()),
      queue(std::make_unique<mt::MtQueue>()) {}

DriverContext::~DriverContext() = default;

}  // namespace vek::gl
