#pragma once

namespace vek {

struct AppHookContext;
struct AttribStacks;
struct BackEndContext;
struct BufferBackEnd;
struct CallTraceState;
struct CaptureReplayRecord;
struct ContextLinks;
struct ContextRoot;
struct DeviceHandle;
struct DriverContext;
struct EvaluatorState;
struct GLStateRecord;
struct IcdContextHandle;
struct ListState;
struct MetaModules;
struct MtQueue;
struct PixelModules;
struct ProgramStateRecord;
struct PuntState;
struct QueryStateRecord;
struct RenderModeState;
struct ShaderCompileState;
struct SwPathRecord;
struct TextureBackEnd;
struct VisualRecord;
class BackEndFramebufferState;
class DispatchState;
class DispatchTable;
class EntryTemplates;
class HwContext;
class HwRenderState;
class ObjectNamespace;
class wpSurface;

}  // namespace vek
