// The generator sets, chosen once by the emitter's template set.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"

namespace vek::jit::gen {
namespace {

GeneratorSet MakeSse2Set() {
  GeneratorSet set;
  for (uint32_t format = 0; format < kVertexFetchFormatCount; ++format)
    if (HasFetchGenerator(format)) set.fetch[format] = GenFetch;
  set.prologue = GenPrologue;
  set.epilogue = GenEpilogue;
  set.vectorOutput = GenTransposeStore;
  set.colorOutput = GenPackColorStoreSse2;
  set.scalarBroadcast = GenLoadScalarBroadcast;
  set.addressLoad = GenAddressLoad;
  set.exponentSplit = GenExp2Split;
  set.logarithmSplit = GenLogSplit;
  set.reciprocal = GenReciprocal;
  set.reciprocalSqrt = GenReciprocalSqrt;
  set.fraction = GenFraction;
  set.compareMask = GenCompareMask;
  return set;
}

const GeneratorSet kSse2Set = MakeSse2Set();

}  // namespace

const GeneratorSet* FourLaneGenerators(uint32_t isa) {
  if (isa & x86::kIsaSse2) return &kSse2Set;
  // PENDING(jit/gen): the SSE-only set, whose integer work goes through MMX registers; until then such a processor
  // takes the interpreter road.
  return nullptr;
}

}  // namespace vek::jit::gen
