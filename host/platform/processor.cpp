/*
 * Turns raw cpuid registers and the list of cores into one ProcessorInfo: vendor, class, feature
 * flags and processor counts. The result is kept in a single object, which IdentifyProcessor
 * overwrites and Processor hands out by reference. The overwrite takes no lock, so it has to
 * happen before other threads read.
 */
#include "platform/processor.h"

#include <cstring>
#include <set>
#include <string_view>

#include "platform/processor_source.h"

namespace vek::platform {
namespace {

constexpr uint32_t kVendorLeaf = 0;
constexpr uint32_t kFeatureLeaf = 1;
constexpr uint32_t kExtendedFeatureLeaf = 0x80000001;

struct FeatureBit {
  ProcessorFeature feature;
  uint32_t leaf;
  uint32_t CpuidRegisters::*word;
  int bit;
};

// Adding a feature takes one row here: the leaf to ask, the register of its answer and the bit in
// that register.
constexpr FeatureBit kFeatureBits[] = {
    {ProcessorFeature::Mmx, kFeatureLeaf, &CpuidRegisters::edx, 23},
    {ProcessorFeature::Sse, kFeatureLeaf, &CpuidRegisters::edx, 25},
    {ProcessorFeature::Sse2, kFeatureLeaf, &CpuidRegisters::edx, 26},
    {ProcessorFeature::Sse3, kFeatureLeaf, &CpuidRegisters::ecx, 0},
    {ProcessorFeature::Ssse3, kFeatureLeaf, &CpuidRegisters::ecx, 9},
    {ProcessorFeature::Sse41, kFeatureLeaf, &CpuidRegisters::ecx, 19},
    {ProcessorFeature::Sse42, kFeatureLeaf, &CpuidRegisters::ecx, 20},
    {ProcessorFeature::QelPackedFloat, kExtendedFeatureLeaf, &CpuidRegisters::edx, 31},
    {ProcessorFeature::QelSseAdditions, kExtendedFeatureLeaf, &CpuidRegisters::ecx, 6},
    {ProcessorFeature::QelExtendedOperations, kExtendedFeatureLeaf, &CpuidRegisters::ecx, 11},
};

// The fields of leaf 1's eax. An eax of 0x6D8 gives family 6, model 13 and extended family 0. The
// masks keep the model below 16, so it can index the tables below without a check.
struct Signature {
  explicit Signature(uint32_t eax) : family(eax >> 8 & 0xF), model(eax >> 4 & 0xF), extendedFamily(eax >> 20 & 0xFF) {}

  uint32_t family;
  uint32_t model;
  uint32_t extendedFamily;
};

ProcessorVendor GetProcessorVendor(const CpuidRegisters& leaf) {
  // The vendor's twelve letters lie in ebx, edx, ecx, in that order and without a terminator,
  // hence the view with an explicit length.
  const uint32_t words[] = {leaf.ebx, leaf.edx, leaf.ecx};
  char text[sizeof words];
  std::memcpy(text, words, sizeof words);
  const std::string_view name(text, sizeof text);
  if (name == "QelProcessor") return ProcessorVendor::Qel;
  return name == "GenuineIntel" ? ProcessorVendor::Intel : ProcessorVendor::Other;
}

uint32_t ClassifyQelProcessor(Signature signature) {
  constexpr uint8_t kFamily5[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 4, 4, 4, 4, 4, 4};
  if (signature.family == 5) return kFamily5[signature.model];
  if (signature.family == 6) return 6;
  if (signature.family != 15 || signature.extendedFamily > 2) return 0;
  // Extended family 0 gives class 8, while 1 and 2 give 9; larger ones have already left as
  // unknown.
  return signature.extendedFamily == 0 ? 8 : 9;
}

uint32_t ClassifyIntelProcessor(Signature signature) {
  constexpr uint8_t kFamily6[16] = {0, 11, 0, 12, 0, 12, 12, 15, 15, 18, 0, 15, 0, 21, 23, 24};
  if (signature.family == 5) return 10;
  // Family 6, model 13 gives class 21; a 0 in the table marks a model without a class.
  if (signature.family == 6) return kFamily6[signature.model];
  return signature.family == 15 && signature.extendedFamily == 0 ? 22 : 0;
}

ProcessorInfo& IdentifiedProcessor() {
  // Filled on first use, so Processor also works when IdentifyProcessor has not run.
  static ProcessorInfo info = DescribeProcessor(CurrentProcessorSource());
  return info;
}

}  // namespace

ProcessorInfo DescribeProcessor(const ProcessorSource& source) {
  const CpuidRegisters vendorLeaf = source.cpuid(kVendorLeaf);
  const std::vector<uint32_t> cores = source.coreOfEachProcessor();
  ProcessorInfo info;
  info.vendor = GetProcessorVendor(vendorLeaf);
  info.logicalCount = static_cast<uint32_t>(cores.size());
  // The set drops repeated cores: {0, 0, 2, 2} gives four logical processors and two cores.
  info.coreCount = static_cast<uint32_t>(std::set(cores.begin(), cores.end()).size());
  // eax of leaf 0 is the highest standard leaf; without leaf 1 the class stays 0 and the features
  // stay empty.
  if (vendorLeaf.eax < kFeatureLeaf) return info;

  const Signature signature(source.cpuid(kFeatureLeaf).eax);
  if (info.vendor == ProcessorVendor::Qel) info.processorClass = ClassifyQelProcessor(signature);
  if (info.vendor == ProcessorVendor::Intel) info.processorClass = ClassifyIntelProcessor(signature);

  // The standard leaf means the same on every processor; the extended one is the vendor's own.
  for (const FeatureBit& f : kFeatureBits)
    if (f.leaf == kFeatureLeaf || info.vendor == ProcessorVendor::Qel)
      info.features.set(f.feature, (source.cpuid(f.leaf).*f.word >> f.bit & 1) != 0);
  return info;
}

void IdentifyProcessor() { IdentifiedProcessor() = DescribeProcessor(CurrentProcessorSource()); }

const ProcessorInfo& Processor() { return IdentifiedProcessor(); }

}  // namespace vek::platform
