#pragma once

#include "context/fwd.h"
#include "gl/dlist/display_list.h"
#include "gl/dlist/list_counters.h"
#include "gl/dlist/opt/draw_batcher.h"
#include "vek/gl.h"

namespace vek::gl {

/// The list that a context is compiling, how deep it is in calling others, and where its lists live.
struct ListState {
  explicit ListState(const context::ContextLinks& contextLinks) : links(contextLinks) {}
  /// Throws `std::bad_alloc` when the lists' pool cannot be made.
  void create();
  /// The context goes with a list open, whose definition therefore never ends: nothing of it stays. The list is left
  /// as empty as its glNewList made it, and a name that had no list before is free again. Runs while the rest of the
  /// context still works.
  void abandonOpenList();
  void destroy();
  /// The context has joined the share group of `source`, and takes its lists' heap.
  void shareHeap(const ListState& source);

  const context::ContextLinks& links;
  /// Holds the commands that can be compiled; the others pass through it.
  context::DispatchTable* compileTable = nullptr;
  Ref<ListHeap> heap;

  GLuint base = 0;
  int depth = 0;
  /// The name and the mode given to glNewList; both 0 while no list is being compiled.
  GLuint compilingName = 0;
  GLenum compileMode = 0;
  context::ObjectRef<DisplayList> compiling;
  /// The name was in no use before its glNewList.
  bool compilingNameWasFree = false;
  /// The client arrays, one bit for each `Attribute`, that the array draws of the open list read. The pass that
  /// optimises the list at glEndList replays those draws, and gives these arrays back to the application afterwards.
  uint32_t arrayGroups = 0;
  /// A list compiled with GL_COMPILE_AND_EXECUTE draws while a frame is captured, so its compile is bracketed as an
  /// execution until glEndList.
  bool executesUnderCapture = false;
  /// Optimised lists keep the commands of their draws and run them again, on a board that asks for it.
  bool bufferedLists = false;

  ListFrameCounters counters;
  ListDrawBatcher batcher;
};

void InstallListEntries(context::EntryTemplates& templates);

}  // namespace vek::gl
