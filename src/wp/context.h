#pragma once

#include <memory>

#include "context/fwd.h"
#include "wp/object.h"

namespace vek::wp {

class WpDisplay;
struct WpConfig;

/// Unbinds a GL context and destroys it, which leaves the calling thread without one.
struct ContextDeleter {
  void operator()(context::ContextRoot* root) const;
};
using OwnedContextRoot = std::unique_ptr<context::ContextRoot, ContextDeleter>;

/// The window platform's hold on a GL context. Its display has one reference, and the thread that has it current
/// another.
class WpContext final : public WpObject {
 public:
  /// The display's internal context has neither a config nor an ICD handle. Null when the GL context cannot be made.
  static Ref<WpContext> Create(context::DeviceHandle& device, const WpConfig* config,
                               std::unique_ptr<context::IcdContextHandle> icdHandle);

  const WpConfig* config() const { return config_; }
  context::IcdContextHandle* icdHandle() const { return icdHandle_.get(); }
  context::ContextRoot& root() const { return *root_; }
  bool isCurrentSomewhere() const { return refCount() > 1; }

 private:
  WpContext(const WpConfig* config, std::unique_ptr<context::IcdContextHandle> icdHandle, OwnedContextRoot root);
  ~WpContext() override;

  const WpConfig* config_;
  std::unique_ptr<context::IcdContextHandle> icdHandle_;
  OwnedContextRoot root_;
};

/// Binds a context with its surfaces to the calling thread. A refusal changes nothing; when the GL core fails to bind,
/// the thread is left idle.
bool WpMakeCurrent(WpDisplay& display, WpHandle draw, WpHandle read, WpHandle context);

/// Leaves the calling thread idle on the display.
bool WpReleaseCurrent(WpDisplay& display);

/// The short way to let the thread's current context draw to a pbuffer of the same formats. False when it does not
/// apply.
bool WpCheckMakeContextCurrent(WpDisplay& display, WpHandle draw, WpHandle read, WpHandle context);

/// A context that is current lives on until its thread lets go of it.
bool WpDeleteContext(WpDisplay& display, WpHandle context);

bool WpShareLists(WpDisplay& display, WpHandle source, WpHandle joining);
bool WpCopyContext(WpDisplay& display, WpHandle source, WpHandle destination, uint32_t attributeMask);

}  // namespace vek::wp
