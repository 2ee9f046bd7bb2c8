// GL_QEL_performance_monitor.

#include <algorithm>
#include <cstring>
#include <numeric>

#include "device/hw_context.h"
#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/state/perf_monitors.h"
#include "gl/state/query_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using hw::CounterBlockRecord;

namespace {

PerfMonitors& Monitors(GLStateRecord& state) { return *state.links.queries->monitors; }

// These give null once the error has been recorded.

PerfMonitor* FindMonitor(GLStateRecord& state, GLuint name) {
  // BeginMonitorCore keeps the address given here in active, so the table must not move its
  // elements when others are added or erased.
  const auto found = Monitors(state).monitors.find(name);
  if (found != Monitors(state).monitors.end()) return &found->second;
  RecordGLError(state, GL_INVALID_OPERATION);
  return nullptr;
}

// An empty list passes all_of, so leaving out the counters checks the group alone. One counter out
// of range refuses the whole list: for a block of 4 counters, {0, 3} passes and {0, 4} gives null.
const CounterBlockRecord* FindGroup(GLStateRecord& state, GLuint group, std::span<const GLuint> counters = {}) {
  const CounterBlockRecord* block = FindCounterGroup(*state.links.hw, group);
  if (block && std::ranges::all_of(counters, [&](GLuint counter) { return counter < block->counters.size(); }))
    return block;
  RecordGLError(state, GL_INVALID_VALUE);
  return nullptr;
}

/// A name that fills the buffer gets no terminator.
void CopyName(const std::string& name, GLsizei bufferSize, GLsizei* length, GLchar* buffer) {
  // A bufferSize of 0 or less reports the full length and copies nothing, so a caller can ask for
  // the size first.
  const size_t size = bufferSize > 0 ? std::min<size_t>(name.size(), bufferSize) : name.size();
  // The extra character is the terminator from c_str, dropped when it does not fit. A name of 5
  // characters copies 6 into a buffer of 8, but 5 into a buffer of 5.
  if (buffer && bufferSize > 0) std::copy_n(name.c_str(), std::min<size_t>(size + 1, bufferSize), buffer);
  if (length) *length = static_cast<GLsizei>(size);
}

// Counts the blocks that have slots even past the end of the list: with three of them and room for
// 2, two ids are written and count becomes 3.
void GetGroupsCore(GLStateRecord& state, GLint* count, GLsizei room, GLuint* groups) {
  GLint found = 0;
  for (const CounterBlockRecord& block : state.links.hw->caps().counterBlocks) {
    if (block.slotCount == 0) continue;
    if (groups && found < room) groups[found] = block.blockId;
    ++found;
  }
  if (count) *count = found;
}

void GetCountersCore(GLStateRecord& state, GLuint group, GLint* count, GLint* maxActive, GLsizei room,
                     GLuint* counters) {
  const CounterBlockRecord* block = FindGroup(state, group);
  if (!block) return;
  const auto size = static_cast<GLint>(block->counters.size());
  if (count) *count = size;
  if (maxActive) *maxActive = static_cast<GLint>(block->slotCount);
  // Counters are named by their index in the block. The clamp stops a negative room from putting
  // the end before the start; room for 2 of 5 counters writes 0 and 1.
  if (counters) std::iota(counters, counters + std::clamp(room, 0, size), 0u);
}

void GetGroupStringCore(GLStateRecord& state, GLuint group, GLsizei size, GLsizei* length, GLchar* name) {
  if (const auto* block = FindGroup(state, group)) CopyName(block->name, size, length, name);
}

void GetCounterStringCore(GLStateRecord& state, GLuint group, GLuint counter, GLsizei size, GLsizei* length,
                          GLchar* name) {
  if (const auto* block = FindGroup(state, group, {&counter, 1}))
    CopyName(block->counters[counter].name, size, length, name);
}

void GetCounterInfoCore(GLStateRecord& state, GLuint group, GLuint counter, GLenum pname, void* data) {
  constexpr GLuint kType = GL_UNSIGNED_INT, kRange[] = {0, UINT32_MAX};
  // FindGroup comes first so that a bad group or counter is an error even when data is null.
  if (!FindGroup(state, group, {&counter, 1}) || !data) return;
  if (pname == GL_COUNTER_TYPE_QEL) std::memcpy(data, &kType, sizeof kType);
  if (pname == GL_COUNTER_RANGE_QEL) std::memcpy(data, kRange, sizeof kRange);
}

void GenMonitorsCore(GLStateRecord& state, GLsizei count, GLuint* names) {
  if (count < 0) return RecordGLError(state, GL_INVALID_VALUE);
  for (GLuint name = 0; names && count > 0; ++name) {
    // try_emplace tests and claims the name in one step, so a call never hands out the same name
    // twice. With 0 and 2 in use, a count of 2 gives 1 and 3.
    if (!Monitors(state).monitors.try_emplace(name).second) continue;
    *names++ = name;
    --count;
  }
}

void DeleteMonitorsCore(GLStateRecord& state, GLsizei count, const GLuint* names) {
  if (count < 0) return RecordGLError(state, GL_INVALID_VALUE);
  PerfMonitors& all = Monitors(state);
  for (GLuint name : std::span(names, names ? count : 0)) {
    const auto found = all.monitors.find(name);
    if (found == all.monitors.end()) continue;
    // A running monitor must stop on the hardware before its record goes, and active must not be
    // left pointing at an erased element.
    if (all.active == &found->second) std::exchange(all.active, nullptr)->end(*state.links.hw);
    all.monitors.erase(found);
  }
}

void SelectCountersCore(GLStateRecord& state, GLuint name, bool enable, GLuint group, GLint count, const GLuint* list) {
  PerfMonitor* monitor = FindMonitor(state, name);
  if (!monitor) return;
  if (count < 0) return RecordGLError(state, GL_INVALID_VALUE);
  const std::span counters(list, list ? count : 0);
  // The whole list is checked before the first select, so a bad counter leaves the selection as it
  // was. A null list counts as empty, but the group is still checked.
  if (const CounterBlockRecord* block = FindGroup(state, group, counters))
    for (GLuint counter : counters) monitor->select(*block, counter, enable);
}

void BeginMonitorCore(GLStateRecord& state, GLuint name) {
  PerfMonitor* monitor = FindMonitor(state, name);
  // One monitor runs at a time. The order of the tests keeps begin from being called on a null
  // monitor or while another is counting.
  const context::GlResult result =
      !monitor || Monitors(state).active ? context::GlResult::InvalidOperation : monitor->begin(*state.links.hw);
  if (result != context::GlResult::Ok) return RecordGLError(state, result);
  Monitors(state).active = monitor;
}

void EndMonitorCore(GLStateRecord& state, GLuint name) {
  PerfMonitor* monitor = FindMonitor(state, name);
  // The name must be that of the monitor now running, so ending the same monitor twice is an
  // error.
  if (!monitor || monitor != Monitors(state).active) return RecordGLError(state, GL_INVALID_OPERATION);
  std::exchange(Monitors(state).active, nullptr)->end(*state.links.hw);
}

void GetCounterDataCore(GLStateRecord& state, GLuint name, GLenum pname, GLsizei dataSize, GLuint* data,
                        GLint* bytesWritten) {
  constexpr size_t kSampleSize = sizeof(PerfMonitor::Sample);
  PerfMonitor* monitor = FindMonitor(state, name);
  if (!monitor || !data) return RecordGLError(state, GL_INVALID_OPERATION);
  size_t written = 0;
  // The cast keeps the comparison signed. Unsigned, a dataSize of -1 would turn into a huge number
  // and pass as enough room.
  if (dataSize < static_cast<GLsizei>(sizeof *data)) {
    // There is room for nothing.
  } else if (pname == GL_PERFMON_RESULT_AVAILABLE_QEL) {
    *data = monitor->isAvailable(*state.links.hw);
    return;
  } else if (pname == GL_PERFMON_RESULT_SIZE_QEL) {
    *data = static_cast<GLuint>(monitor->selectedCount() * kSampleSize);
    written = sizeof *data;
  } else if (pname != GL_PERFMON_RESULT_QEL) {
    return;
  } else if (!monitor->hasEnded()) {
    *data = 0;
  } else {
    const std::vector<PerfMonitor::Sample> samples = monitor->samples(*state.links.hw);
    // Copies whole samples only: room for two and a half gives two, and bytesWritten says so.
    written = std::min(samples.size(), dataSize / kSampleSize) * kSampleSize;
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (written != 0) std::memcpy(data, samples.data(), written);
  }
  if (bytesWritten) *bytesWritten = static_cast<GLint>(written);
}

}  // namespace

void InstallPerfMonitorEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  AddCommand<GetPerfMonitorGroupsQEL, GetGroupsCore>(templates);
  AddCommand<GetPerfMonitorCountersQEL, GetCountersCore>(templates);
  AddCommand<GetPerfMonitorGroupStringQEL, GetGroupStringCore>(templates);
  AddCommand<GetPerfMonitorCounterStringQEL, GetCounterStringCore>(templates);
  AddCommand<GetPerfMonitorCounterInfoQEL, GetCounterInfoCore>(templates);
  AddCommand<GenPerfMonitorsQEL, GenMonitorsCore>(templates);
  AddCommand<DeletePerfMonitorsQEL, DeleteMonitorsCore>(templates);
  AddCommand<SelectPerfMonitorCountersQEL, SelectCountersCore>(templates);
  // Draws that are still pending would be counted on the wrong side.
  AddCommand<BeginPerfMonitorQEL, BeginMonitorCore, FlushingFrame>(templates);
  AddCommand<EndPerfMonitorQEL, EndMonitorCore, FlushingFrame>(templates);
  AddCommand<GetPerfMonitorCounterDataQEL, GetCounterDataCore>(templates);
}

}  // namespace vek::gl
