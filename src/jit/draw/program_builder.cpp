/*
 * Compiles a vertex shader once in each of two JIT contexts and turns the resulting stages into
 * bytes that another context can later take into its cache. The stages reach `compile` through the
 * stores that the contexts attach, not through the request's result, so slot n of `stores_` has to
 * belong to context n. Export and import mirror each other: the head that one writes is the key
 * that the other reads.
 */
#include "jit/draw/program_builder.h"

#include <cstring>
#include <new>

#include "jit/draw/descriptor.h"
#include "jit/draw/draw_context.h"
#include "jit/draw/jit_object_store.h"
#include "jit/jit_context.h"
#include "jit/run.h"

namespace vek::jit {

using shader::SoftwareVertexDescription;

namespace {

/// What the variants are built for, whatever the processor that compiles them: MMX, SSE and SSE2, with the tuning
/// of one common model, so that any processor that runs the driver runs them.
constexpr uint32_t kBaselineFeatures = 0x7;
constexpr uint32_t kBaselineProcessorClass = 22;
constexpr uint32_t kBuilderFlags = 2;

JitContext* BuildContext(SoftVapProgramBuilder& owner, uint32_t featureWord, uint32_t& flags, uint32_t& options) {
  return CreateJitDescriptor({.owner = &owner,
                              .sourceOptions = options,
                              .chipByte = 0,
                              .callerFlags = &flags,
                              .callerOptions = &options,
                              .processorClass = kBaselineProcessorClass,
                              .featureWord = featureWord});
}

}  // namespace

// The 32-bit context has to come first, because `attachObject` fills the slots in order of arrival
// without knowing the set. Should its creation fail, the 64-bit store lands in slot 0, but
// `compile` stops at the null context before using it.
SoftVapProgramBuilder::SoftVapProgramBuilder() {
  // Built with the compiler hooks: the shader compiler prepares each program as it would for a GPU.
  for (const Set set : {k32BitCode, k64BitCode}) {
    // Both words are handed over by address and shared by the two contexts, so they are set afresh
    // before each creation.
    flags_ = kBuilderFlags;
    options_ = kOptionBase;
    const uint32_t features = kBaselineFeatures | (set == k64BitCode ? kFeature64BitCode : 0);
    contexts_[set] = BuildContext(*this, features, flags_, options_);
  }
}

SoftVapProgramBuilder::~SoftVapProgramBuilder() {
  for (JitContext*& context : contexts_) JitDestroy(std::exchange(context, nullptr));
}

uint32_t SoftVapProgramBuilder::attachObject(JitObjectStore* store, uint32_t kind) {
  if (kind != kKeptKind) return 1;
  (stores_[0] ? stores_[1] : stores_[0]) = store;
  return 1;
}

uint32_t SoftVapProgramBuilder::detachObject(JitObjectStore* store, uint32_t kind) {
  if (kind != kKeptKind) return 1;
  (stores_[0] == store ? stores_[0] : stores_[1]) = nullptr;
  return 1;
}

std::optional<SoftwareVertexDescription> SoftVapProgramBuilder::compile(std::span<const uint32_t> il) {
  SoftwareVertexDescription description;
  for (const Set set : {k32BitCode, k64BitCode}) {
    JitContext* context = contexts_[set];
    if (!context || !stores_[set]) return std::nullopt;
    std::array<JitVariantSignature, 4> signatures{};
    JitVariantRequest request{.context = context, .signatures = signatures, .flags = 0, .tokens = il};
    if (JitBuildVariant(request) != JitResult::Ok || !request.result) return std::nullopt;
    bool exported = false;
    // Running out of memory is caught here so that the variant is still released below.
    try {
      exported = ExportObjectStore(*context, *stores_[set], description.sets[set]);
    } catch (const std::bad_alloc&) {
      exported = false;
    }
    JitReleaseVariant(*context, request.result);
    if (!exported) return std::nullopt;
  }
  // Both sets hold the same stages, each in its own code.
  if (description.sets[0].size() != description.sets[1].size()) return std::nullopt;
  return description;
}

std::unique_ptr<shader::SoftwareVertexCompiler> CreateSoftVapProgramBuilder() {
  // With `nothrow`, a failed allocation of the builder gives an empty pointer, which the caller
  // has to test.
  return std::unique_ptr<shader::SoftwareVertexCompiler>(new (std::nothrow) SoftVapProgramBuilder);
}

bool ExportObjectStore(const JitContext& context, const JitObjectStore& store, PrecompiledSet& set) {
  // Tested before the first push, so a refused store leaves `set` as it was.
  if (store.blobs.empty() || store.blobs.size() > SoftwareVertexDescription::kMaxGroups) return false;
  for (const auto& [key, blob] : store.blobs) {
    const auto keyBytes = std::as_bytes(std::span(key));
    set.push_back({.head = {keyBytes.begin(), keyBytes.end()},
                   .body = JitExportStage(context, *static_cast<const JitStageProgram*>(blob.data))});
  }
  return true;
}

void ImportPrecompiledObjects(JitContext& context, const PrecompiledSet& set, std::vector<JitStageProgram*>& imported) {
  // Room for the whole set is made first: a push that threw after `JitImportStage` would lose
  // track of a stage that still has to be released.
  imported.reserve(imported.size() + set.size());
  for (const SoftwareVertexDescription::Group& group : set) {
    JitStageKey key;
    // The copy below reads exactly one key, so a head of any other length is passed over.
    if (group.head.size() != sizeof key) continue;
    std::memcpy(key.data(), group.head.data(), sizeof key);
    if (JitStageProgram* stage = JitImportStage(context, key, group.body)) imported.push_back(stage);
  }
}

}  // namespace vek::jit
