#include "capture/hash/vertex_format_flags.h"

namespace vek {

VertexFormatId VertexFormatIdOf(VertexFormatFlags flags) {
  // PENDING(capture/hash): the table of valid flag words; until then only a draw of no arrays has a number
  return flags == 0 ? 0 : kNoVertexFormat;
}

}  // namespace vek
