#include "gl/vertex/client_arrays.h"

#include "context/driver_context.h"

namespace vek {

void SetClientArrayEnabled(DriverContext& context, Attribute array, bool enabled) {
  uint32_t& mask = context.arrays.enabledMask;
  if (StoreIfChanged(mask, InsertBits(mask, ToUnderlying(array), 1, enabled)))
    context.pendingValidation.set(Validation::Arrays);
}

}  // namespace vek
