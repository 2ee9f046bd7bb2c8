#pragma once

#include <type_traits>

#include "context/dispatch/entry.h"
#include "gl/api/blockable_commands.h"
#include "gl/api/flushing_commands.h"
#include "gl/api/shared_deletes.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/gl_error.h"
#include "gl/vertex/draw_validation.h"

namespace vek::gl {

/// Refuses the command between glBegin and glEnd.
struct CheckingFrame {
  static bool enter(DriverContext& context) {
    if (!context.insideBeginEnd) [[likely]]
      return true;
    RecordGLError(context, GL_INVALID_OPERATION);
    return false;
  }
};

/// Also draws what is pending, under the state that it was issued with.
struct FlushingFrame {
  static bool enter(DriverContext& context) {
    if (!CheckingFrame::enter(context)) return false;
    FlushPendingWork(context);
    return true;
  }
};

/// Also refuses the command while one of `Reasons` keeps the context from drawing.
template <class Frame, Flags<DrawBlock> (*Reasons)()>
struct BlockableFrame {
  static bool enter(DriverContext& context) {
    if (!Frame::enter(context)) return false;
    if (!context.drawBlocks.any(Reasons())) [[likely]]
      return true;
    return RevalidateBlockedCommand(context, Reasons());
  }
};

template <context::Slot S>
using UnblockedFrameOf = std::conditional_t<IsFlushingCommand(S), FlushingFrame, CheckingFrame>;

/// Also lets the calls that the share group's other contexts queued before run first, where the object would be gone
/// when their workers came to it.
template <class Frame>
struct SharedDeleteFrame {
  static bool enter(DriverContext& context) {
    if (!Frame::enter(context)) return false;
    AwaitGroupCalls(context);
    return true;
  }
};

template <context::Slot S>
using DrawingFrameOf = std::conditional_t<BlocksOf<S>() == Flags<DrawBlock>(), UnblockedFrameOf<S>,
                                          BlockableFrame<UnblockedFrameOf<S>, BlocksOf<S>>>;

template <context::Slot S>
using FrameOf = std::conditional_t<DeletesSharedObjects(S), SharedDeleteFrame<DrawingFrameOf<S>>, DrawingFrameOf<S>>;

/// Fits a core to the signature of a command.
template <class Signature, auto Core>
struct CoreCall;

template <class R, class... A, class Result, class Record, class... P, Result (*Core)(Record&, P...)>
struct CoreCall<R(A...), Core> {
  static R body(DriverContext& context, A... args) {
    if constexpr (std::is_same_v<std::remove_const_t<Record>, GLStateRecord>) {
      return static_cast<R>(Core(*context.state, static_cast<P>(args)...));
    } else {
      return static_cast<R>(Core(context, static_cast<P>(args)...));
    }
  }
};

/// Makes `Core` the command of slot `S`, in all three entry forms.
///
/// A core takes the `GLStateRecord` or the `DriverContext`, and then the command's arguments, which are converted to
/// its parameter types: `RotateCore` with floats serves glRotated too.
template <context::Slot S, auto Core, class Frame = FrameOf<S>>
void AddCommand(context::EntryTemplates& templates) {
  templates.add<S, Frame, &CoreCall<context::SignatureOf<S>, Core>::body>();
}

}  // namespace vek::gl
