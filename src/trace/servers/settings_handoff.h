#pragma once

#include <functional>

namespace vek::gl {
struct DriverContext;
}  // namespace vek::gl

namespace vek::trace {

/// The tool servers run inside a present, with the window's frame lock held, where the entry lock may not be taken;
/// the settings and what the devices derive from them are written and copied under the entry lock. So a server's
/// change of the settings waits here, in order, until the thread of the context that presented holds the entry lock
/// between its commands: the swap takes it again before it returns, so the change is in place before the next frame,
/// and no other thread's lock applies it while that thread may draw.
void HandOffSettingsChange(const gl::DriverContext& presenter, std::function<void()> change);

/// Whether a change waits; cheap enough for every exported function.
bool SettingsChangeWaiting();

/// With the entry lock held and the presenter's commands run: carries out the changes that its presents handed off,
/// oldest first.
void ApplyHandedOffSettings(const gl::DriverContext& presenter);

/// The displays are going: what still waits is forgotten with them.
void DropHandedOffSettings();

}  // namespace vek::trace
