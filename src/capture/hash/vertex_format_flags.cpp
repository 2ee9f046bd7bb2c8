#include "capture/hash/vertex_format_flags.h"

#include "capture/hash/vertex_formats.h"

namespace vek::capture {

VertexFormatId VertexFormatIdOf(VertexFormatFlags flags) { return FormatIdOf(flags); }

}  // namespace vek::capture
