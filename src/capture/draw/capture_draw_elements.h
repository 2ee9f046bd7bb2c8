#pragma once

#include "capture/cache_calls.h"

#include <cstdint>
#include <optional>

#include "gl/vertex/stream/index_span.h"
#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;

}  // namespace vek::capture
