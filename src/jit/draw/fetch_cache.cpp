#include "jit/draw/fetch_cache.h"

#include <array>
#include <atomic>
#include <new>
#include <vector>

#include "jit/draw/program_manager.h"
#include "jit/draw/soft_vap_context.h"
#include "jit/run.h"

namespace vek::jit {
namespace {

std::atomic<uint32_t> gFetchSerial{0};

uint8_t FormatByteAt(const LayoutKey& key, uint32_t input) {
  return static_cast<uint8_t>(key[input / 4] >> (input % 4 * 8));
}

/// The fetch entries of the inputs that read a stream, in an entry block whose extra area holds the record.
SoftVapFetchRecord* BuildFetchRecord(JitContext& jit, const LayoutKey& key) {
  std::vector<std::array<uint32_t, 4>> entries;
  for (uint32_t input = 0; input < 32; ++input) {
    const uint8_t format = FormatByteAt(key, input);
    if (!format) continue;
    entries.resize(input + 1);
    entries[input] = {1, input, 0, SoftVapFormatCode(format)};
  }
  JitEntryBlockRequest request{.context = &jit, .entries = entries, .extraBytes = sizeof(SoftVapFetchRecord)};
  if (JitCreateEntryBlock(request) != JitResult::Ok) return nullptr;
  return new (request.result->extra) SoftVapFetchRecord{request.result, ++gFetchSerial, key};
}

}  // namespace

SoftVapFetchObject::SoftVapFetchObject(std::span<const shader::FetchInputRecord> elements) {
  // The device holds element k in stream k.
  for (size_t stream = 0; stream < elements.size() && stream < formatOfStream.size(); ++stream) {
    if (elements[stream].softwareOnly) {
      edgeFlags = EdgeFlagStream{.deviceStream = static_cast<uint8_t>(stream),
                                 .stride = elements[stream].stride,
                                 .type = static_cast<shader::FetchDataType>(elements[stream].type)};
      continue;
    }
    const uint32_t input = elements[stream].slot;
    if (input >= formatOfStream.size()) continue;
    formatOfStream[input] = FormatByteOf(elements[stream]).value_or(0);
    strideOfStream[input] = elements[stream].stride;
    deviceStream[input] = static_cast<uint8_t>(stream);
  }
}

const SoftVapFetchRecord* SelectFetchCode(SoftVapProgramOwner& owner, const SoftVapProgram& program,
                                          const SoftVapFetchObject& layout) {
  LayoutKey key{};
  for (uint32_t input = 0; input < 32; ++input) {
    if (!(program.inputMask() & (1u << input))) continue;
    const uint32_t format = layout.formatOfStream[program.streamOfInput()[input] % 32];
    key[input / 4] |= format << (input % 4 * 8);
  }
  const std::lock_guard lock(OwnerMutex());
  if (const auto found = owner.fetchRecords.find(key); found != owner.fetchRecords.end()) return found->second;
  SoftVapFetchRecord* record = BuildFetchRecord(*owner.jit, key);
  if (record) owner.fetchRecords.emplace(key, record);
  return record;
}

const SoftVapLinkedCode* LinkProgramFetch(SoftVapProgramOwner& owner, const SoftVapProgram& program,
                                          const SoftVapFetchRecord& record, bool positionStage) {
  const JitVariant& variant = positionStage ? program.positionVariant() : program.variant();
  const LinkKey key{program.serial(), record.serial, program.inputMask(), positionStage};
  {
    const std::lock_guard lock(OwnerMutex());
    if (const auto found = owner.links.find(key); found != owner.links.end()) return found->second.get();
  }
  std::vector<JitInputBinding> bindings(32);
  // Each stage fetches only the inputs that it reads; the lead stage's layout serves the stages that were not split.
  std::array<std::vector<JitInputLayoutEntry>, kStageCount> layouts;
  JitFetchRequest request{.context = owner.jit, .stageMask = 1, .bindings = bindings};
  const bool split = variant.stages[kPositionStage] && variant.stages[kIndexedStage] &&
                     variant.stages[kPositionStage] != variant.stages[0];
  for (unsigned s = 0; s < kStageCount; ++s) {
    const bool own = s == 0 || (split && (s == kPositionStage || s == kIndexedStage));
    if (!own) continue;
    const JitStageProgram& stage = s == 0 ? LeadStage(variant) : *variant.stages[s];
    for (const JitInputUse& use : stage.inputs) {
      const uint32_t input = use.reg.index();
      if (input >= 32) continue;
      layouts[s].push_back({use.usage, 0, static_cast<uint16_t>(input), use.reg});
      // An input whose stream the processor cannot read has no fetch, and takes the defaults of a missing attribute.
      const JitEntryBlock& fetches = *record.block;
      if (input < fetches.entryCount && fetches.entries[input][0])
        bindings[input] = {true, static_cast<uint8_t>(program.streamOfInput()[input]), 0, fetches.entries[input][3]};
    }
    request.layouts[s] = layouts[s];
    request.stageMask |= 1u << s;
  }
  if (JitBuildFetchCode(request) != JitResult::Ok || !request.result) return nullptr;
  auto linked = std::make_unique<SoftVapLinkedCode>();
  linked->fetch = request.result;
  JitFillProgramSet(linked->set, variant, *linked->fetch);
  // A split program's culled batches run the position first and the rest only for the vertices of the triangles
  // that survive; the run decides per batch whether that pays.
  linked->set.samples.enabled = split;
  // Big triangle batches may be assembled in chunks, on the worker threads where the context has them.
  linked->set.chunkedAssembly = true;
  const std::lock_guard lock(OwnerMutex());
  return (owner.links[key] = std::move(linked)).get();
}

void ReleaseProgramLinks(SoftVapProgramOwner& owner, uint32_t serial) {
  for (auto it = owner.links.lower_bound({serial, 0, 0});
       it != owner.links.end() && it->first.programSerial == serial;) {
    JitReleaseFetchCode(*owner.jit, it->second->fetch);
    it = owner.links.erase(it);
  }
}

void ReleaseFetchRecords(SoftVapProgramOwner& owner) {
  for (const auto& [key, record] : owner.fetchRecords) {
    JitEntryBlock* block = record->block;
    record->~SoftVapFetchRecord();
    JitFreeEntryBlock(*owner.jit, block);
  }
  owner.fetchRecords.clear();
}

}  // namespace vek::jit
