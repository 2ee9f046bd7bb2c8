/*
 * Finds the fetch program for a set of stream elements and an optional corner table, and compiles
 * it the first time that it is asked for. Each request is flattened into a key of 64-bit words,
 * compared first with the two entries used last and then looked up in the map. The cache owns the
 * programs, so a pointer from `find` must not be used after `clear`.
 */
#include "gl/vertex/fetch/fetch_program_cache.h"

#include "base/bits.h"
#include "context/context_links.h"
#include "device/program/hw_program.h"
#include "device/program/stage_programs.h"
#include "gl/state/gl_error.h"
#include "shader/compile.h"

namespace vek::gl {

using device::HwProgram;
using shader::FetchElementDescription;
using shader::FetchStreamTable;

namespace {

uint64_t Pair(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

// The element's stream is not in the key, so callers must number streams in element order.
// Whatever else comes to shape the compiled program must be added here, or two different programs
// would share an entry.
void WriteKey(std::vector<uint64_t>& key, std::span<const FetchElementDescription> elements,
              const FetchStreamTable* corners) {
  key.assign(1, elements.size());
  for (const FetchElementDescription& element : elements) {
    key.push_back(Pair(element.stride, element.offset));
    // The low word holds the type from bit 8, the components from bit 2, then the two flags: type
    // 3 with 4 normalized components gives 768 + 16 + 2 = 786.
    key.push_back(Pair(element.slot, ToUnderlying(element.type) << 8 | element.components << 2 |
                                         element.normalized << 1 | element.softwareOnly));
  }
  if (!corners) return;
  key.push_back(Pair(corners->cornerCount, corners->indexRegister));
  for (const FetchStreamTable::Binding& stream : corners->streams)
    key.insert(key.end(), stream.registers.begin(), stream.registers.end());
}

Ref<HwProgram> Build(const context::ContextLinks& context, std::span<const FetchElementDescription> elements,
                     const FetchStreamTable* corners) {
  shader::ProgramCompileRecord record;
  if (corners) record.fetchStreams = *corners;
  const shader::CompiledProgram compiled = shader::CompileProgramObject(
      *context.compile, record, {.type = shader::ProgramType::Fetch, .elements = elements});
  if (compiled.status != shader::ProgramStatus::Compiled) return nullptr;
  Ref<HwProgram> program = device::CreateHwProgram(*context.hw, device::HwStage::Fetch);
  // The draw that needs it is left undone, which its caller must hear of when there was no room for the code.
  if (const device::ResourceResult loaded = program->upload(*context.hw, compiled.binary);
      loaded != device::ResourceResult::Ok) {
    if (loaded == device::ResourceResult::OutOfMemory) RecordGLError(context, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  if (corners) static_cast<device::HwFetchProgram&>(*program).setTakesPatches(true);
  return program;
}

}  // namespace

FetchProgramCache::FetchProgramCache() = default;
FetchProgramCache::~FetchProgramCache() = default;

HwProgram* FetchProgramCache::find(const context::ContextLinks& context,
                                   std::span<const FetchElementDescription> elements, const FetchStreamTable* corners) {
  WriteKey(key_, elements, corners);
  if (latest_ && latest_->first == key_) return latest_->second.get();
  if (!previous_ || previous_->first != key_) {
    auto found = programs_.find(key_);
    if (found == programs_.end()) {
      Ref<HwProgram> program = Build(context, elements, corners);
      // A failure is not remembered: both recent entries stay as they were, and the next request
      // compiles again.
      if (!program) return nullptr;
      found = programs_.emplace(key_, std::move(program)).first;
    }
    previous_ = &*found;
  }
  // The entry found becomes the latest and the former latest the previous one, so draws that
  // alternate between two programs never reach the map.
  std::swap(latest_, previous_);
  return latest_->second.get();
}

void FetchProgramCache::clear() {
  // Both point into the map, so they go before its entries do.
  latest_ = previous_ = nullptr;
  programs_.clear();
}

}  // namespace vek::gl
