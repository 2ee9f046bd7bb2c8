#include "wp/wp_thread_state.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/lasting.h"
#include "wp/context.h"
#include "wp/lifecycle/lifecycle.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"

namespace vek::wp {
namespace {

/// Has a lock of its own because a queue's worker gets its state while a swap, holding the entry lock, waits for it.
struct ThreadStates {
  std::mutex mutex;
  std::map<const WpThreadState*, std::unique_ptr<WpThreadState>> all;
};

constinit thread_local WpThreadState* tState = nullptr;

/// Binds the state's objects to the calling thread for the last time, so that what they still hold is flushed.
void Retire(std::unique_ptr<WpThreadState> state) {
  if (!state->context) return;
  state->bind();
  MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  state.reset();
  MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

WpThreadState::WpThreadState() = default;
WpThreadState::~WpThreadState() = default;

void WpThreadState::setCurrent(WpDisplay* newDisplay, WpContext* newContext, WpSurfaceObject* newDraw,
                               WpSurfaceObject* newRead) {
  // The old objects go in this order, and only once all the new ones are held.
  const Ref<WpDisplay> oldDisplay = std::exchange(display, newDisplay);
  const Ref<WpSurfaceObject> oldRead = std::exchange(read, newRead);
  const Ref<WpSurfaceObject> oldDraw = std::exchange(draw, newDraw);
  const Ref<WpContext> oldContext = std::exchange(context, newContext);
  lastError = WpError::Success;
}

void WpThreadState::setIdle(WpDisplay& on) { setCurrent(&on, &on.internalContext(), nullptr, nullptr); }

bool WpThreadState::bind() const {
  if (!context) return MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  return MakeCurrentCore(&context->root(), context->icdHandle(), draw ? &draw->surface() : nullptr,
                         read ? &read->surface() : nullptr);
}

WpThreadState& GetWpThreadState() {
  if (tState) return *tState;
  auto state = std::make_unique<WpThreadState>();
  auto& states = platform::Lasting<ThreadStates>();
  const std::lock_guard lock(states.mutex);
  WpThreadState* key = state.get();
  states.all.emplace(key, std::move(state));
  return *(tState = key);
}

int WpFail(WpError error) {
  GetWpThreadState().lastError = error;
  return 0;
}

bool ThreadHasWpContext() { return tState && tState->context; }

bool AnotherThreadHasWpContext() {
  auto& states = platform::Lasting<ThreadStates>();
  const std::lock_guard lock(states.mutex);
  return std::any_of(states.all.begin(), states.all.end(), [](const auto& entry) {
    const WpContext* context = entry.second->context.get();
    return entry.first != tState && context && context->icdHandle();
  });
}

void ReleaseWpThreadState() {
  auto& states = platform::Lasting<ThreadStates>();
  std::unique_lock lock(states.mutex);
  auto own = states.all.extract(std::exchange(tState, nullptr));
  lock.unlock();
  if (own) Retire(std::move(own.mapped()));
}

void ReleaseAllWpThreadStates() {
  ReleaseWpThreadState();
  auto& states = platform::Lasting<ThreadStates>();
  std::unique_lock lock(states.mutex);
  auto others = std::exchange(states.all, {});
  lock.unlock();
  for (auto& entry : others) Retire(std::move(entry.second));
}

}  // namespace vek::wp
