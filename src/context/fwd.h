/*
 * Declares types by name alone, so that headers can use pointers and references to them without
 * including their definitions; code that reads a member, takes a size or derives from one needs
 * the full definition.
 */
#pragma once

namespace vek::capture {
struct CaptureReplayRecord;
}  // namespace vek::capture

namespace vek::device {
class HwContext;
class HwRenderState;
}  // namespace vek::device

namespace vek::gl {
struct AppHookContext;
struct AttribStacks;
struct BackEndContext;
struct BufferBackEnd;
struct DriverContext;
struct EvaluatorState;
struct GLStateRecord;
struct ListState;
struct MetaModules;
struct PixelModules;
struct QueryStateRecord;
struct RenderModeState;
struct TextureBackEnd;
class BackEndFramebufferState;
}  // namespace vek::gl

namespace vek::mt {
struct MtQueue;
}  // namespace vek::mt

namespace vek::program {
struct ProgramStateRecord;
}  // namespace vek::program

namespace vek::shader {
struct ShaderCompileState;
}  // namespace vek::shader

namespace vek::swrast {
struct SwPathRecord;
}  // namespace vek::swrast

namespace vek::trace {
struct CallTraceState;
}  // namespace vek::trace

namespace vek::wp {
class wpSurface;
}  // namespace vek::wp

namespace vek::context {

// `GLObjectHeader::releaseStorage` takes this by reference, which needs no more than the name; an
// override that reads its members must include the definition.
struct ContextLinks;
struct ContextRoot;
struct DeviceHandle;
struct IcdContextHandle;
struct PuntState;
struct VisualRecord;
class DispatchState;
class DispatchTable;
class EntryTemplates;
class ObjectNamespace;

}  // namespace vek::context
