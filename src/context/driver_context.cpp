/*
 * Reserves raw, suitably aligned bytes for one `DriverContext`, constructing none.
 */
#include "context/driver_context.h"

#include "context/dispatch/fetch.h"

namespace vek {

alignas(DriverContext) std::byte gStaticContextStorage[sizeof(DriverContext)];

}  // namespace vek
