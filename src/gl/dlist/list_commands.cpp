#include <cstring>

#include "base/assert.h"
#include "config/settings.h"
#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "context/state/limits.h"
#include "context/table/element_counts.h"
#include "device/device_properties.h"
#include "gl/api/entry_frame.h"
#include "gl/capture_hooks.h"
#include "gl/dlist/compile_table.h"
#include "gl/dlist/list_state.h"
#include "gl/dlist/opt/list_optimiser.h"
#include "gl/dlist/opt/record_drawers.h"
#include "gl/state/conversions.h"

namespace vek::gl {

using context::NamespaceSection;

namespace {

/// A new list is made in the share group's pool. Null when that has no room.
DisplayList* LookupOrCreateDisplayList(DriverContext& context, GLuint name) {
  context::ObjectNamespace& names = *context.names;
  if (DisplayList* list = names.lookup<DisplayList>(name)) return list;
  const Ref<ListHeap>& heap = context.lists->heap;
  void* memory = heap->pool().allocate(sizeof(DisplayList));
  if (!memory) return nullptr;
  auto* list = new (memory) DisplayList(heap);
  try {
    names.adopt(*list, DisplayList::kKind, name);
  } catch (const std::bad_alloc&) {
    list->~DisplayList();
    heap->pool().free(memory);
    return nullptr;
  }
  return list;
}

void NewListCore(DriverContext& context, GLuint name, GLenum mode) {
  ListState& lists = *context.lists;
  if (lists.compiling) return RecordGLError(context, GL_INVALID_OPERATION);
  if (name == 0) return RecordGLError(context, GL_INVALID_VALUE);
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return RecordGLError(context, GL_INVALID_ENUM);

  const NamespaceSection section(*context.names);
  const bool wasFree = !context.names->table(DisplayList::kKind).isInUse(name);
  // Another context of the share group is defining the list. It goes on with its own, which no name reaches any more,
  // as one deleted while it is defined: the two never write into one list.
  if (DisplayList* theirs = context.names->lookup<DisplayList>(name); theirs && theirs->open) {
    ListDrawBatcher::DissolveBatchOf(context, *theirs);
    context.names->deleteName(DisplayList::kKind, name);
  }
  DisplayList* list = LookupOrCreateDisplayList(context, name);
  if (!list) return RecordGLError(context, GL_OUT_OF_MEMORY);
  ListDrawBatcher::DissolveBatchOf(context, *list);
  // The old contents go at once, even if the new ones are never finished.
  list->clear(context);
  list->open = true;
  lists.counters.listsDefined.increment();
  context.dispatch.push(*lists.compileTable, context::DispatchZone::Upper);
  lists.compiling = list;
  lists.compilingName = name;
  lists.compilingNameWasFree = wasFree;
  lists.compileMode = mode;
  lists.arrayGroups = 0;
  context.emission.setListCompile(true);
  if (mode == GL_COMPILE_AND_EXECUTE && context.capture && CaptureCalls().isSegmentActive(*context.capture)) {
    CaptureCalls().beginListExecution(*context.capture);
    lists.executesUnderCapture = true;
  }
}

void EndListCore(DriverContext& context) {
  ListState& lists = *context.lists;
  if (!lists.compiling) return RecordGLError(context, GL_INVALID_OPERATION);
  context.dispatch.remove(*lists.compileTable);
  {
    const NamespaceSection section(*context.names);
    lists.compiling->trim();
    // The pass draws the list's commands as an execution would, with hooks of its own on the streams, so a capture
    // of the frame stands aside for it as it does for a list that runs.
    const ListExecutionBracket bracket(context.capture.get());
    OptimiseList(context, *lists.compiling);
    lists.compiling->open = false;
  }
  if (std::exchange(lists.executesUnderCapture, false) && context.capture)
    CaptureCalls().endListExecution(*context.capture);
  lists.compiling = nullptr;
  lists.compilingName = lists.compileMode = 0;
  context.batch.forgetElementCopies();
  context.emission.setListCompile(false);
}

[[gnu::noinline]] void ExecuteListInFull(DriverContext& context, GLuint name) {
  if (name == 0) return RecordGLError(context, GL_INVALID_VALUE);
  // Held throughout, so that no other context can change a list that is running.
  const NamespaceSection section(*context.names);
  ListState& lists = *context.lists;
  DisplayList* list = context.names->lookup<DisplayList>(name);
  if (!list || lists.depth == context::kMaxListNesting || (list->open && lists.compiling != list)) return;

  struct Nesting {
    ~Nesting() { --depth; }
    int& depth;
  } nesting{++lists.depth};
  lists.counters.executions.increment();
  if (list->holdsGeometry) lists.counters.geometryCalls.increment();
  const ListExecutionBracket bracket(list->holdsGeometry ? context.capture.get() : nullptr);
  if (list->optimisedRecord) {
    if (lists.batcher.takeCall(name, *list)) return;
    if (list->uploadPending) PrepareListForExecution(context, *list);
    DrawOptimisedRecord(context, *list->optimisedRecord);
    list->executeTrailingSetters(context);
    return;
  }
  lists.batcher.processDeferredWork();
  if (list->uploadPending) PrepareListForExecution(context, *list);
  list->execute(context);
}

[[gnu::noinline]] void ExecuteListNotQuickly(DriverContext& context, GLuint name) {
  ListState& lists = *context.lists;
  if (!lists.batcher.takeCallInTurnSlowly(name)) ExecuteListInFull(context, name);
}

/// Most calls of a batched list are taken in turn, which is all that this does before it returns. A list called from
/// another is never taken so: the commands after it run at once, unseen by the batcher's dispatch layer, and while a
/// list runs the batcher expects no call in turn.
void ExecuteList(DriverContext& context, GLuint name) {
  VEK_ASSERT(context.lists->depth == 0 || !context.lists->batcher.takesCallsInTurn());
  if (!context.lists->batcher.takeCallInTurn(name)) [[unlikely]]
    ExecuteListNotQuickly(context, name);
}

template <class T>
T Load(const GLubyte* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

GLuint DecodeName(GLenum type, const GLubyte* bytes) {
  switch (type) {
    case GL_BYTE: return Load<GLbyte>(bytes);
    case GL_SHORT: return Load<GLshort>(bytes);
    case GL_UNSIGNED_SHORT: return Load<GLushort>(bytes);
    case GL_INT:
    case GL_UNSIGNED_INT: return Load<GLuint>(bytes);
    case GL_FLOAT: return TruncateToInt(Load<GLfloat>(bytes));
  }
  GLuint name = 0;
  for (size_t i = 0; i < context::ListNameBytes(type); ++i) name = name << 8 | bytes[i];
  return name;
}

void CallListsCore(DriverContext& context, GLsizei count, GLenum type, const void* names) {
  const size_t size = context::ListNameBytes(type);
  if (size == 0) return RecordGLError(context, GL_INVALID_ENUM);
  const GLuint base = context.lists->base;
  for (GLsizei i = 0; names && i < count; ++i)
    ExecuteList(context, base + DecodeName(type, static_cast<const GLubyte*>(names) + i * size));
}

GLuint GenListsCore(DriverContext& context, GLsizei range) {
  if (range < 0) RecordGLError(context, GL_INVALID_VALUE);
  const NamespaceSection section(*context.names);
  return range > 0 ? context.names->generateNameRange(DisplayList::kKind, range) : 0;
}

void DeleteListsCore(DriverContext& context, GLuint first, GLsizei range) {
  if (range < 0) RecordGLError(context, GL_INVALID_VALUE);
  if (range <= 0) return;
  const NamespaceSection section(*context.names);
  context.lists->counters.listsDefined.add(-int64_t{range});
  const auto last = static_cast<GLuint>(std::min<uint64_t>(uint64_t{first} + range - 1, UINT32_MAX));
  for (GLuint name : context.names->table(DisplayList::kKind).namesInUse(std::max(first, 1u), last)) {
    if (name == context.lists->compilingName) continue;
    if (DisplayList* list = context.names->lookup<DisplayList>(name)) ListDrawBatcher::DissolveBatchOf(context, *list);
    context.names->deleteName(DisplayList::kKind, name);
  }
  // A capture cache that gave itself up is tried again.
  if (context.capture && !CaptureCalls().isCacheEnabled(*context.capture) && CaptureCalls().initDispatch(context))
    CaptureCalls().activateDispatch(context);
}

/// A name counts from glGenLists on.
bool IsListCore(DriverContext& context, GLuint name) {
  const NamespaceSection section(*context.names);
  return name != 0 && context.names->table(DisplayList::kKind).isInUse(name);
}

void ListBaseCore(DriverContext& context, GLuint base) { context.lists->base = base; }

}  // namespace

void ListState::create() {
  heap = ListHeap::Create(links);
  if (!heap) throw std::bad_alloc();
  compileTable = links.driver->dispatch.createTable(CompileTemplate());
  bufferedLists = device::QueryDeviceProperty(*links.hw, device::DeviceProperty::SharedWindowBuffers) == 1 &&
                  !config::CurrentSettings.NoBufferedLists;
  batcher.create(*links.driver);
}

void ListState::abandonOpenList() {
  if (!compiling) return;
  DriverContext& context = *links.driver;
  context.dispatch.remove(*compileTable);
  {
    const NamespaceSection section(*links.names);
    compiling->clear(links);
    compiling->open = false;
    // Unless it has lost the name meanwhile, to another context's glNewList or glDeleteLists.
    if (compilingNameWasFree && links.names->lookup<DisplayList>(compilingName) == compiling.get()) {
      links.names->deleteName(DisplayList::kKind, compilingName);
      counters.listsDefined.add(-1);
    }
    compiling = nullptr;
  }
  if (std::exchange(executesUnderCapture, false) && context.capture) CaptureCalls().endListExecution(*context.capture);
  compilingName = compileMode = 0;
  context.batch.forgetElementCopies();
  context.emission.setListCompile(false);
}

void ListState::destroy() {
  if (links.names) {
    const NamespaceSection section(*links.names);
    batcher.destroy();
  }
  compiling = nullptr;
  if (heap) std::exchange(heap, nullptr)->leave(*links.hw);
}

void ListState::shareHeap(const ListState& source) {
  if (heap == source.heap) return;
  if (heap) heap->leave(*links.hw);
  heap = source.heap;
  heap->adopt();
}

void InstallListEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  AddCommand<NewList, NewListCore, CheckingFrame>(templates);
  AddCommand<EndList, EndListCore, FlushingFrame>(templates);
  AddCommand<CallList, ExecuteList, context::NoFrame>(templates);
  AddCommand<CallLists, CallListsCore, context::NoFrame>(templates);
  AddCommand<GenLists, GenListsCore, CheckingFrame>(templates);
  AddCommand<DeleteLists, DeleteListsCore, SharedDeleteFrame<CheckingFrame>>(templates);
  AddCommand<IsList, IsListCore, CheckingFrame>(templates);
  AddCommand<ListBase, ListBaseCore, CheckingFrame>(templates);
}

}  // namespace vek::gl
