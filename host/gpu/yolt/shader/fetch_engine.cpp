/*
 * Runs the instructions of a fetch clause in order, and moves registers to and from scratch
 * memory. Each texture, vertex or memory fetch gathers its result in `fetched_` and then writes
 * the selected channels to a register for the lanes that execute. Gradients and offsets are set by
 * instructions of their own and picked up by a later sample: gradients stay until they are set
 * again, while offsets serve one sample within the same clause. Scratch must be reserved before a
 * clause or transfer touches it.
 */
#include "gpu/yolt/shader/fetch_engine.h"

#include <utility>

#include "gpu/yolt/shader/shader_fault.h"

namespace vek::gpu {
namespace {

using yolt::FetchOp;

/// The sampler's name for a texture instruction; the others never reach it.
TextureOp TextureOpOf(FetchOp op) {
  switch (op) {
    case FetchOp::Load: return TextureOp::Load;
    case FetchOp::ResourceInfo: return TextureOp::ResourceInfo;
    case FetchOp::SampleInfo: return TextureOp::SampleInfo;
    case FetchOp::ComputeLod: return TextureOp::ComputeLod;
    case FetchOp::Gather: return TextureOp::Gather;
    case FetchOp::SampleLevel: return TextureOp::SampleLevel;
    case FetchOp::SampleBias: return TextureOp::SampleBias;
    case FetchOp::SampleLevelZero: return TextureOp::SampleLevelZero;
    case FetchOp::SampleGradients: return TextureOp::SampleGradients;
    case FetchOp::Compare: return TextureOp::Compare;
    case FetchOp::CompareLevelZero: return TextureOp::CompareLevelZero;
    case FetchOp::Sample:
    default: return TextureOp::Sample;
  }
}

/// Without quads there are no gradients, and the level of detail starts from zero.
TextureOp WithoutQuads(TextureOp op) {
  switch (op) {
    case TextureOp::Sample: return TextureOp::SampleLevelZero;
    // The operand that would have been a bias now serves as the level itself: a bias of 1.5 on
    // level zero is level 1.5.
    case TextureOp::SampleBias: return TextureOp::SampleLevel;
    case TextureOp::Compare: return TextureOp::CompareLevelZero;
    case TextureOp::ComputeLod: throw ShaderFault{"only a pixel program has a level of detail to compute"};
    default: return op;
  }
}

}  // namespace

// Scratch only grows, so a called program that needs less, or more, leaves its caller's elements
// as they were.
void FetchEngine::reserveScratch(unsigned elements) {
  if (elements > scratch_.size()) scratch_.resize(elements);
}

void FetchEngine::run(const FetchClause& clause) {
  // Setting offsets reads the lowest executing lane, so an empty mask must not get past here.
  if (state_.control.active() == 0) return;
  nextOffsets_.reset();
  for (const auto& fetch : clause.fetches) std::visit([this](const auto& word) { execute(word); }, fetch);
}

LaneVector& FetchEngine::registerAt(unsigned number, bool relative) {
  // A negative loop index works through unsigned wraparound: register 5 with index -2 is register
  // 3, while register 1 with index -2 becomes a huge number that the check below rejects.
  if (relative) number += state_.control.loopIndex();
  if (number >= state_.registers.size()) throw ShaderFault{"a fetch indexes past the registers"};
  return state_.registers[number];
}

void FetchEngine::execute(const yolt::TextureFetch& fetch) {
  const LaneVector& source = registerAt(fetch.sourceRegister, fetch.sourceRelative);
  const LaneMask lanes = state_.executing(fetch.wholeQuad);
  std::array<const LaneRow*, 4> values;
  for (unsigned c = 0; c < 4; ++c) values[c] = &LaneState::select(source, fetch.sourceSelects[c]);

  switch (fetch.op) {
    // Gradients are stored for all present lanes, not just the executing ones, and no destination
    // register is written.
    case FetchOp::SetGradientX: return state_.writeSelected(gradientX_, source, fetch.sourceSelects, state_.present);
    case FetchOp::SetGradientY: return state_.writeSelected(gradientY_, source, fetch.sourceSelects, state_.present);
    case FetchOp::SetOffsets:
      nextOffsets_.emplace();
      // One set of offsets holds for all lanes, taken from the lowest executing one. The low four
      // bits are signed and the result is doubled: 0xF is -1 and is stored as -2, so values run
      // from -16 to 14.
      for (unsigned c = 0; c < 3; ++c) {
        (*nextOffsets_)[c] = static_cast<int8_t>(2 * SignExtend(values[c]->integer(std::countr_zero(lanes)), 4));
      }
      return;
    case FetchOp::GradientX: differentiate(values, 1); break;
    case FetchOp::GradientY: differentiate(values, 2); break;
    default: sample(fetch, values, lanes);
  }
  // The destination may be the source register, since the result is complete in `fetched_` before
  // this write begins.
  state_.writeSelected(registerAt(fetch.destRegister, fetch.destRelative), fetched_, fetch.destSelects, lanes);
}

void FetchEngine::differentiate(const std::array<const LaneRow*, 4>& values, unsigned neighbor) {
  for (unsigned c = 0; c < 4; ++c) {
    const LaneRow& row = *values[c];
    for (unsigned i = 0; i < state_.laneCount; ++i) {
      // With `neighbor` 1, lanes 0 and 1 both get row[1] - row[0]; with 2, lanes 0 and 2 both get
      // row[2] - row[0]. Inactive lanes take part as neighbours, and the caller's mask decides who
      // receives the result.
      fetched_[c][i] = state_.bindings->runsQuads ? row[i | neighbor] - row[i & ~neighbor] : 0;
    }
  }
}

void FetchEngine::sample(const yolt::TextureFetch& fetch, const std::array<const LaneRow*, 4>& coordinates,
                         LaneMask lanes) {
  const ShaderBindings& bindings = *state_.bindings;
  if (!bindings.textures) throw ShaderFault{"the stage has no textures"};
  const TextureOp op = TextureOpOf(fetch.op);
  const TextureRequest request{.op = bindings.runsQuads ? op : WithoutQuads(op),
                               .resource = fetch.resource,
                               .sampler = fetch.sampler,
                               .coordinates = coordinates,
                               .normalized = fetch.normalized,
                               .offsets = std::exchange(nextOffsets_, std::nullopt).value_or(fetch.offsets),
                               .gradientX = &gradientX_,
                               .gradientY = &gradientY_,
                               .laneCount = state_.laneCount,
                               .lanes = lanes};
  // An empty reason ends the program without a new entry in the fault list.
  if (!bindings.textures->sample(request, fetched_)) throw ShaderFault{};
}

void FetchEngine::execute(const yolt::VertexFetch& fetch) {
  const ShaderBindings& bindings = *state_.bindings;
  if (!bindings.vertices) throw ShaderFault{"the stage has no buffers to fetch from"};
  const LaneMask lanes = state_.control.active();
  const LaneRow& indices = registerAt(fetch.sourceRegister, fetch.sourceRelative)[fetch.sourceChannel];
  const auto fetchInto = [&](LaneVector& destination) {
    if (!bindings.vertices->fetch(fetch, indices, lanes, fetched_)) throw ShaderFault{};
    state_.writeSelected(destination, fetched_, fetch.destSelects, lanes);
  };

  // The destination register of a semantic fetch comes from the bindings, not from the
  // instruction: a semantic found at position 2 lands in register 3. One that is not listed
  // fetches nothing and leaves the registers alone.
  if (fetch.op != FetchOp::Semantic) return fetchInto(registerAt(fetch.destRegister, fetch.destRelative));
  const auto semantics = bindings.inputSemantics;
  const auto entry = std::find(semantics.begin(), semantics.end(), fetch.semantic());
  if (entry != semantics.end()) fetchInto(registerAt(1 + static_cast<unsigned>(entry - semantics.begin()), false));
}

// `lastElement` is inclusive: an array size field of 7 admits elements 0 to 7. The signed 64-bit
// element lets a negative index arrive here as negative instead of wrapping into range.
LaneVector* FetchEngine::scratchElement(int64_t element, unsigned lastElement) {
  return element >= 0 && element <= lastElement ? &scratch_[element] : nullptr;
}

void FetchEngine::execute(const yolt::MemoryRead& read) {
  const LaneMask lanes = state_.control.active();
  const LaneRow& indices = registerAt(read.sourceRegister, read.sourceRelative)[read.sourceChannel];
  // Lanes may name different elements, so each is looked up on its own. A lane reads only its own
  // place within the element, and gets zero when the element lies outside the array.
  for (unsigned i : SetBits(lanes)) {
    const int64_t index = read.indexed ? indices.integer(i) : 0;
    const LaneVector* element = scratchElement(read.base + index, read.arraySize);
    for (unsigned c = 0; c < 4; ++c) fetched_[c][i] = element ? (*element)[c][i] : 0;
  }
  state_.writeSelected(registerAt(read.destRegister, read.destRelative), fetched_, read.destSelects, lanes);
}

void FetchEngine::run(const ScratchTransfer& transfer) {
  const yolt::MemoryWord& word = transfer.word;
  for (unsigned i : SetBits(state_.control.active())) {
    const int64_t index = word.indexed() ? state_.registers[word.indexRegister][0].integer(i) : 0;
    // The burst field is one less than the number of registers: a burst of 2 moves three
    // consecutive registers to or from three consecutive elements. Outside the array, reads give
    // zero and writes are dropped.
    for (unsigned n = 0; n <= word.burst; ++n) {
      LaneVector& data = state_.registers[word.dataRegister + n];
      LaneVector* element = scratchElement(word.base + index + n, word.arraySize);
      for (unsigned c : SetBits(word.channelMask)) {
        if (transfer.reads) {
          data[c][i] = element ? (*element)[c][i] : 0;
        } else if (element) {
          (*element)[c][i] = data[c][i];
        }
      }
    }
  }
}

}  // namespace vek::gpu
