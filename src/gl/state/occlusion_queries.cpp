/*
 * Keeps a context's occlusion queries by name and sets up and tears down the record that owns them
 * and the performance monitors. A query object is made at its first use, not when its name is
 * generated.
 */
#include "gl/state/occlusion_queries.h"

#include "config/settings.h"
#include "context/context_links.h"
#include "gl/state/commands/queries.h"
#include "gl/state/perf_monitors.h"
#include "gl/state/query_state.h"

namespace vek::gl {

using device::HwOcclusionQuery;

HwOcclusionQuery* OcclusionQueries::find(GLuint name) const {
  const auto entry = queries_.find(name);
  return entry == queries_.end() ? nullptr : entry->second.get();
}

HwOcclusionQuery& OcclusionQueries::findOrCreate(GLuint name) {
  if (HwOcclusionQuery* query = find(name)) return *query;
  Ref<HwOcclusionQuery> query = MakeRef<HwOcclusionQuery>();
  // The name table and the map both learn of the name here, and `remove` takes it out of both.
  names_.assign(name, nullptr);
  return *(queries_[name] = std::move(query));
}

void OcclusionQueries::remove(GLuint name) {
  queries_.erase(name);
  names_.remove(name);
}

QueryStateRecord::QueryStateRecord(const context::ContextLinks& contextLinks)
    : links(contextLinks),
      occlusion(std::make_unique<OcclusionQueries>()),
      monitors(std::make_unique<PerfMonitors>()) {}

QueryStateRecord::~QueryStateRecord() = default;

void QueryStateRecord::create() { maskEmulation.allowed = config::CurrentSettings.ContextDeviceFlag; }

void QueryStateRecord::destroy() {
  // A running query or monitor is ended before its owner is released, because ending it needs the
  // object. The null checks let a second call pass without effect.
  if (occlusion && occlusion->activeName != 0) EndQueryCore(*links.state, GL_SAMPLES_PASSED);
  occlusion.reset();
  if (monitors && monitors->active) monitors->active->end(*links.hw);
  monitors.reset();
}

void SetQueryMultiGpuMode(QueryStateRecord& queries, uint32_t surfaceMode) {
  constexpr uint32_t kEveryGpuDrawsTheFrame = 4;
  queries.countOnFirstGpu = surfaceMode == kEveryGpuDrawsTheFrame;
}

}  // namespace vek::gl
