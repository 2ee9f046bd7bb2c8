#include "gl/immediate/immediate_batch.h"

#include "context/driver_context.h"

namespace vek {

const Vec4& CurrentValue(DriverContext& context, Attribute attribute) {
  if (!context.insideBeginEnd) context.batch.flushPrimitive();
  return context.batch.current[ToUnderlying(attribute)];
}

}  // namespace vek
