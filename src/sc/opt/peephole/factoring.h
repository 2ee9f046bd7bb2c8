#pragma once

namespace vek::sc {

class IRInst;

/// Where x is multiplied in two places whose products one sum adds, x·a + x·b becomes x·(a + b); true when any
/// factoring was made. The products may be chains of single-use products, and one may be the product of a
/// multiply-add that adds the other.
bool FactorCommonMultiplicand(IRInst& x);

}  // namespace vek::sc
