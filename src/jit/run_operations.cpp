#include "jit/state.h"

namespace vek::jit {
namespace {

// PENDING(jit/draw): the primitive assembly of the portable group; until it lands every operation is refused.
JitResult NotYet(JitState&) { return JitResult::Unsupported; }

constexpr JitRunOperationGroup kPortable{NotYet, NotYet, NotYet, NotYet, NotYet, NotYet, NotYet,
                                         NotYet, NotYet, NotYet, NotYet, NotYet, NotYet};

}  // namespace

const JitRunOperationGroup& PortableRunOperations() { return kPortable; }

}  // namespace vek::jit
