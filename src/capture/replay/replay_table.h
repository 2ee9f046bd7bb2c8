#pragma once

#include "context/table/command.h"

namespace vek::capture {

/// The pairs of the replay table before the replay's draw and compare entries are patched in. Every command that can
/// change what an accepted draw would draw, read what it drew, or draw itself, first draws the packets that wait,
/// under the state they were accepted with: the context validates its state only when it draws, so no command that
/// changes state may run before them. glRenderMode also ends the replay. The per-vertex commands are not in it.
context::DispatchTemplate ReplayLayerTemplate();

}  // namespace vek::capture
