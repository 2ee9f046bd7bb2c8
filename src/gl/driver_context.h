#pragma once

#include <cstdint>
#include <memory>

#include "base/flags.h"
#include "context/context_links.h"
#include "context/dispatch/dispatch_state.h"
#include "context/entry_form.h"
#include "gl/immediate/immediate_batch.h"
#include "gl/vertex/client_arrays.h"
#include "gl/vertex/vertex_emission.h"

namespace vek::gl {

/// What must be brought up to date before the next draw.
enum class Validation : uint32_t {
  State = 1 << 0,
  Programs = 1 << 1,
  Arrays = 1 << 2,
  /// On linked GPUs that take turns at the frames, the window's depth and stencil may still be held by the GPU of an
  /// earlier frame alone; the first command that reads them brings them over.
  WindowDepth = 1 << 3,
};
VEK_FLAGS(Validation);

/// Why the last validation found that nothing can be drawn.
enum class DrawBlock : uint32_t {
  InvalidProgram = 1 << 0,
  /// The framebuffer bound for drawing is incomplete: nothing can be drawn into it.
  IncompleteDrawFramebuffer = 1 << 1,
  MappedBuffer = 1 << 2,
  /// The framebuffer bound for reading is incomplete: nothing can be read from it. Draws go on regardless.
  IncompleteReadFramebuffer = 1 << 3,
};
VEK_FLAGS(DrawBlock);

/// What keeps a draw of vertices from drawing.
inline constexpr Flags<DrawBlock> kDrawingBlocks =
    DrawBlock::InvalidProgram | DrawBlock::IncompleteDrawFramebuffer | DrawBlock::MappedBuffer;

/// The record that every GL entry starts from. It only lists members; each is described in its owner's header.
struct alignas(64) DriverContext : context::ContextLinks {
  explicit DriverContext(const context::ContextLinks& links);
  DriverContext(const DriverContext&) = delete;
  DriverContext& operator=(const DriverContext&) = delete;
  ~DriverContext();

  bool insideBeginEnd = false;
  Flags<Validation> pendingValidation;
  Flags<DrawBlock> drawBlocks;

  ImmediateBatch batch;
  ClientArrayBlock arrays;
  VertexEmission emission;

  context::DispatchState dispatch;
  context::EntryForm form = context::EntryForm::WindowContext;
  /// Whether the context holds the fixed thread slots; also true of the fixed form as a rule.
  bool usesThreadSlots = false;
  context::DispatchTable* nullTable = nullptr;
  context::DispatchTable* immediateTable = nullptr;
  /// Null unless the application has entry overrides.
  context::DispatchTable* appHookTable = nullptr;

  std::unique_ptr<ListState> lists;
  std::unique_ptr<AttribStacks> attribStacks;
  std::unique_ptr<EvaluatorState> evaluators;
  std::unique_ptr<RenderModeState> renderMode;
  std::unique_ptr<trace::CallTraceState> trace;
  /// Null while the feature is off.
  std::unique_ptr<capture::CaptureReplayRecord> capture;
  std::unique_ptr<mt::MtQueue> queue;
};

}  // namespace vek::gl
