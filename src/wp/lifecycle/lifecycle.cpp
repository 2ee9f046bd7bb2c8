#include "wp/lifecycle/lifecycle.h"

#include <memory>

#include "behaviour/app_hooks.h"
#include "context/compile_state.h"
#include "context/context_root.h"
#include "context/device_handle.h"
#include "context/names/object_namespace.h"
#include "context/state/punt_state.h"
#include "context/thread_binding.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "device/program/program_code_area.h"
#include "device/state/render_state.h"
#include "gl/back_end_context.h"
#include "gl/driver_context.h"
#include "gl/state/program_state_calls.h"
#include "gl/state/query_state.h"
#include "gl/state/state_record.h"
#include "gl/state/visual_state.h"
#include "mt/drain.h"
#include "mt/mt_queue.h"
#include "program/program_state.h"
#include "shader/compile.h"
#include "swrast/sw_path.h"
#include "trace/servers/perf_tool.h"
#include "trace/servers/settings_handoff.h"
#include "wp/lifecycle/driver_context_setup.h"

namespace vek::wp {

using context::ContextRoot;
using context::DeviceHandle;
using context::IcdContextHandle;
using context::VisualRecord;
using device::HwContext;

namespace {

/// A hardware context, counted on its device. The last one takes the memory that the device's contexts shared with it.
class DeviceUse {
 public:
  DeviceUse(DeviceHandle& device, std::unique_ptr<HwContext> hw) : device_(device), hw_(std::move(hw)) {
    ++device_.contextCount;
  }
  ~DeviceUse() {
    if (--device_.contextCount != 0) return;
    device_.device->codeArea().empty(*hw_);
    device_.device->sharedHeap().destroyContents(*hw_);
  }

  HwContext& hw() const { return *hw_; }

 private:
  DeviceHandle& device_;
  std::unique_ptr<HwContext> hw_;
};

/// A root with the records that its links point to. They are destroyed last to first.
class OwningRoot : public ContextRoot {
 public:
  OwningRoot(DeviceHandle& deviceHandle, std::unique_ptr<HwContext> hwContext, IcdContextHandle* handle);

  /// Runs with the context current, since set-up may use GL commands.
  void create(const VisualRecord* visual);
  void destroy();

 private:
  template <class Record, class... Args>
  void make(std::unique_ptr<Record>& owner, Record*& link, Args&... args) {
    owner = std::make_unique<Record>(args...);
    link = owner.get();
  }

  DeviceUse deviceUse_;
  std::unique_ptr<device::HwRenderState> renderState_;
  std::unique_ptr<context::ObjectNamespace> names_;
  std::unique_ptr<gl::GLStateRecord> state_;
  std::unique_ptr<shader::ShaderCompileState> compile_;
  std::unique_ptr<swrast::SwPathRecord> swPath_;
  std::unique_ptr<context::PuntState> punt_;
  std::unique_ptr<gl::QueryStateRecord> queries_;
  std::unique_ptr<program::ProgramStateRecord> programs_;
  std::unique_ptr<gl::BackEndContext> backEnd_;
  std::unique_ptr<gl::AppHookContext> hooks_;
  DriverContextPtr driver_;
};

OwningRoot::OwningRoot(DeviceHandle& deviceHandle, std::unique_ptr<HwContext> hwContext, IcdContextHandle* handle)
    : deviceUse_(deviceHandle, std::move(hwContext)) {
  root = this;
  device = &deviceHandle;
  icdHandle = handle;
  hw = &deviceUse_.hw();
  hw->setDrawable(handle, nullptr);
  make(renderState_, renderState, *hw);
  hw->bindRenderState(renderState);

  const context::ContextLinks& links = *this;
  make(names_, names, links);
  make(state_, state, links);
  make(compile_, compile);
  make(swPath_, swPath, links);
  make(punt_, punt, links);
  make(queries_, queries, links);
  make(programs_, programs, links);
  make(backEnd_, backEnd, links);
  make(hooks_, hooks, links);
  // Last, because it takes a copy of the links.
  driver_ = AllocContextRecord(*this);
}

void OwningRoot::create(const VisualRecord* visual) {
  gl::InstallGlProgramStateCalls();
  if (visual) DeriveVisualState(*state, *visual);
  context::InitObjectSharing();
  InitContextCompiler(*this);
  backEnd->create();
  InitContextDispatch(*driver);
  queries->create();
  programs->create();
  behaviour::InstallAppContextHooks(*hooks);
  punt->create();
  swPath->create();
  hw->flush();
}

void OwningRoot::destroy() {
  // Current nowhere, so this thread may drain it: what is still queued runs before anything goes.
  mt::QueueKickWorker(*driver->queue);
  hw->flush();
  trace::ForgetPerfServerContext(*hw);
  // What the tool servers changed in its last present is not lost with it.
  trace::ApplyHandedOffSettings(*driver);
  const context::NamespaceSection section(*names);
  names->releaseUnsharedObjects();
  state->auxTexture.release();
  hooks->object.reset();
  ReleaseDriverContext(*driver);
  backEnd->destroy();
  programs->destroy();
  queries->destroy();
  punt->destroy();
  swPath->destroy();
  names->leave();
  context::ReleaseContextCompiler(*this);
}

}  // namespace

ContextRoot* InitContextCore(DeviceHandle& device, IcdContextHandle* handle, const VisualRecord* visual) {
  ContextRoot* const previous = context::CurrentContextRoot();
  if (previous) {
    // The worker must not be using the hardware context that this thread flushes. On the worker itself, as when a
    // window that it draws reaches another adapter, it is this thread that uses it, and it cannot wait for itself.
    if (!context::tBinding.queueWorker) mt::QueueKickWorker(*previous->driver->queue);
    previous->hw->flush();
  }

  std::unique_ptr<OwningRoot> root;
  try {
    std::unique_ptr<HwContext> hw = device::CreateHwContext(*device.device, handle);
    if (!hw) return nullptr;
    root = std::make_unique<OwningRoot>(device, std::move(hw), handle);
    const context::ScopedCurrentContext current(root.get());
    root->create(visual);
  } catch (const std::bad_alloc&) {
    DestroyContextCore(root.release());
  }
  if (previous) previous->hw->attachDrawable(previous->hw->currentDrawable());
  return root.release();
}

void DestroyContextCore(ContextRoot* root) {
  if (!root) return;
  if (root == context::CurrentContextRoot()) MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  if (root->names->isShared()) context::NoteThreadUsingSharedObjects();
  const context::ScopedCurrentContext current(root);
  const std::unique_ptr<OwningRoot> owner(static_cast<OwningRoot*>(root));
  owner->destroy();
}

}  // namespace vek::wp
