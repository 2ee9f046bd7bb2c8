// The generator sets, chosen once by the emitter's template set.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"

namespace vek::jit::gen {
namespace {

/// The generators branch on the set themselves where SSE lacks an instruction; without SSE2 only the float formats
/// are fetched in generated code.
GeneratorSet MakeSet(bool sse2) {
  GeneratorSet set;
  for (uint32_t format = 0; format < kVertexFetchFormatCount; ++format)
    if (HasFetchGenerator(format) && (sse2 || kVertexFetchFormats[format].element == FetchElement::Float))
      set.fetch[format] = GenFetch;
  set.prologue = GenPrologue;
  set.epilogue = GenEpilogue;
  set.batchStep = GenBatchStep;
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
  set.laneMask = GenLaneMask;
  set.matrixFast = GenMatrixFast;
  if (sse2) set.swizzleSelect = GenSwizzleSelect;
  return set;
}

const GeneratorSet kSse2Set = MakeSet(true), kSseSet = MakeSet(false);

}  // namespace

const GeneratorSet* FourLaneGenerators(uint32_t isa) {
  if (isa & x86::kIsaSse2) return &kSse2Set;
  if (isa & x86::kIsaSse) return &kSseSet;
  return nullptr;
}

}  // namespace vek::jit::gen
