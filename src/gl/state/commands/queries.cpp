/*
 * Runs the application's occlusion queries on hardware queries. `activeName` holds the name of the
 * open query, or 0 for none: beginning sets it, ending clears it, and while it is set names cannot
 * be generated or deleted, nor a second query begun. The `paused` flag is separate, so a query can
 * be open in GL's terms while its counting is suspended. Beginning, ending, pausing and resuming a
 * query all hold a `CountingGpus` around their hardware calls.
 */
#include "gl/state/commands/queries.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "context/state/enum_table.h"
#include "device/state/render_state.h"
#include "gl/state/commands/context_control.h"
#include "gl/state/gl_error.h"
#include "gl/state/occlusion_queries.h"
#include "gl/state/query_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using device::HwOcclusionQuery;

namespace {

// Matches the range of a GLuint result, to which `WaitForCount` limits the 64-bit count.
constexpr GLint kCounterBits = 32;

OcclusionQueries& Queries(GLStateRecord& state) { return *state.links.queries->occlusion; }

/// Keeps the commands of a query from the GPUs that are not to count.
class CountingGpus {
 public:
  // The mask applies for as long as this object lives, so it must be a named local declared before
  // the hardware calls it is to cover.
  explicit CountingGpus(GLStateRecord& state) {
    if (state.links.queries->countOnFirstGpu) mask_.emplace(*state.links.hw, device::kFirstGpuMask);
  }

 private:
  std::optional<device::DeviceMaskScope> mask_;
};

// Records the error itself, so callers just return. Refusing while a query is open also keeps that
// query from being deleted, which `EndQueryCore` and the pause and resume functions rely on when
// they look it up without a null check.
bool MayChangeNames(GLStateRecord& state, GLsizei count) {
  const GLenum error = count < 0                        ? GL_INVALID_VALUE
                       : Queries(state).activeName != 0 ? GL_INVALID_OPERATION
                                                        : GL_NO_ERROR;
  if (error != GL_NO_ERROR) RecordGLError(state, error);
  return error == GL_NO_ERROR;
}

// Null for the open query as for an unknown name, since neither has a result to read. Name 0 also
// gives null when no query is open, because it then equals `activeName`.
HwOcclusionQuery* FindEndedQuery(GLStateRecord& state, GLuint name) {
  return name == Queries(state).activeName ? nullptr : Queries(state).find(name);
}

template <class T>
T WaitForCount(GLStateRecord& state, HwOcclusionQuery& query) {
  // Waits for the GPU if need be. The limit is applied in 64 bits, before the cast: a count of
  // 3,000,000,000 reads as 2,147,483,647 through a GLint and unchanged through a GLuint.
  return static_cast<T>(std::min<uint64_t>(query.result(*state.links.hw), std::numeric_limits<T>::max()));
}

Ref<device::HwQuery>& ActiveSlot(GLStateRecord& state) {
  return state.links.renderState->activeQuery(device::HwQueryType::Occlusion);
}

/// Begins the query with nothing counted, and leaves it suspended. A unit may count for one query at a time, so the
/// one that counts for the driver meanwhile stops and goes on around it.
bool BeginPaused(GLStateRecord& state, HwOcclusionQuery& query) {
  device::HwContext& hw = *state.links.hw;
  const Ref<device::HwQuery> counting = ActiveSlot(state);
  if (counting) counting->suspend(hw);
  const bool begun = query.begin(hw);
  query.suspend(hw);
  if (counting) counting->resume(hw);
  return begun;
}

bool IsResultParameter(GLenum pname) { return context::IsOneOf(pname, GL_QUERY_RESULT, GL_QUERY_RESULT_AVAILABLE); }

}  // namespace

void GenQueriesCore(GLStateRecord& state, GLsizei count, GLuint* names) {
  if (MayChangeNames(state, count) && names)
    std::generate_n(names, count, [&] { return Queries(state).generateName(); });
}

void DeleteQueriesCore(GLStateRecord& state, GLsizei count, const GLuint* names) {
  if (!MayChangeNames(state, count) || !names) return;
  for (GLuint name : std::span(names, count)) Queries(state).remove(name);
}

bool IsQueryCore(GLStateRecord& state, GLuint name) { return Queries(state).find(name) != nullptr; }

void BeginQueryCore(GLStateRecord& state, GLenum target, GLuint name) {
  if (target != GL_SAMPLES_PASSED) return RecordGLError(state, GL_INVALID_ENUM);
  OcclusionQueries& queries = Queries(state);
  if (name == 0 || queries.activeName != 0) return RecordGLError(state, GL_INVALID_OPERATION);
  const CountingGpus gpus(state);
  // The name need not come from `GenQueriesCore`: one that the application made up is created
  // here.
  HwOcclusionQuery& query = queries.findOrCreate(name);
  if (!(queries.paused ? BeginPaused(state, query) : device::BeginHwQuery(*state.links.hw, query)))
    return RecordGLError(state, GL_OUT_OF_MEMORY);
  // Set only once the hardware query has begun, so that after a failure no query is open and
  // ending one is an error.
  queries.activeName = name;
}

void EndQueryCore(GLStateRecord& state, GLenum target) {
  if (target != GL_SAMPLES_PASSED) return RecordGLError(state, GL_INVALID_ENUM);
  OcclusionQueries& queries = Queries(state);
  if (queries.activeName == 0) return RecordGLError(state, GL_INVALID_OPERATION);
  const CountingGpus gpus(state);
  // The exchange clears `activeName` and hands the old name to `find`. From then on
  // `FindEndedQuery` accepts the query.
  device::EndHwQuery(*state.links.hw, *queries.find(std::exchange(queries.activeName, 0)));
}

void PauseApplicationQueries(GLStateRecord& state) {
  OcclusionQueries& queries = Queries(state);
  // Set even with no query open, so that one begun during the pause goes through `BeginPaused` and
  // starts suspended.
  queries.paused = true;
  if (queries.activeName == 0) return;
  const CountingGpus gpus(state);
  device::HwContext& hw = *state.links.hw;
  HwOcclusionQuery& query = *queries.find(queries.activeName);
  query.suspend(hw);
  // The slot is emptied only if this query occupies it, so a query of the driver's own stays where
  // it is.
  if (Ref<device::HwQuery>& slot = ActiveSlot(state); slot == &query) slot.reset();
}

void ResumeApplicationQueries(GLStateRecord& state) {
  OcclusionQueries& queries = Queries(state);
  queries.paused = false;
  if (queries.activeName == 0) return;
  const CountingGpus gpus(state);
  HwOcclusionQuery& query = *queries.find(queries.activeName);
  // Puts the query in the slot whether it was open before the pause or begun during it.
  ActiveSlot(state) = &query;
  query.resume(*state.links.hw);
}

void GetQueryivCore(GLStateRecord& state, GLenum target, GLenum pname, GLint* params) {
  if (target != GL_SAMPLES_PASSED || !context::IsOneOf(pname, GL_QUERY_COUNTER_BITS, GL_CURRENT_QUERY))
    return RecordGLError(state, GL_INVALID_ENUM);
  if (params) *params = pname == GL_CURRENT_QUERY ? static_cast<GLint>(Queries(state).activeName) : kCounterBits;
}

template <class T>
void GetQueryObjectCore(GLStateRecord& state, GLuint name, GLenum pname, T* params) {
  if (!IsResultParameter(pname)) return RecordGLError(state, GL_INVALID_ENUM);
  HwOcclusionQuery* query = FindEndedQuery(state, name);
  if (!query) return RecordGLError(state, GL_INVALID_OPERATION);
  // Tested after the checks, so a bad name or parameter is reported even when there is nowhere to
  // write.
  if (!params) return;
  *params = pname == GL_QUERY_RESULT ? WaitForCount<T>(state, *query) : query->isAvailable(*state.links.hw);
  // An application that polls must get its answer in the end.
  if (pname == GL_QUERY_RESULT_AVAILABLE && !*params) FlushCore(state);
}

template void GetQueryObjectCore(GLStateRecord&, GLuint, GLenum, GLint*);
template void GetQueryObjectCore(GLStateRecord&, GLuint, GLenum, GLuint*);

}  // namespace vek::gl
