/*
 * Feeds the vertex program's inputs for a draw. `setInputs` turns the program's layout into a list
 * of inputs, one stream each, with the edge flag last. For each draw `setSources`, then
 * `addSource`, name the attributes that have per-vertex data; the inputs left over read latched
 * current values, which `emit` copies into the constant stream. `emit` then binds the streams and
 * the fetch program that fits them. A snapshot of the last emission lets it skip all but the
 * sending of constants while sources, constants and bindings are unchanged, so a change to any of
 * these must show in a serial, a mask or a generation.
 */
#include "gl/vertex/fetch/attribute_sources.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "context/state/punt_mode.h"
#include "context/state/punt_state.h"
#include "device/program/hw_program.h"
#include "device/state/render_state.h"
#include "gl/driver_context.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/format/fetch_types.h"
#include "program/vertex_inputs.h"

namespace vek::gl {

using device::HwStage;
using shader::VertexInputLayout;

namespace {

constexpr uint32_t kConstantBlockBytes = 0xFF00;

/// A draw whose current values find no memory draws nothing, and must say so.
bool OutOfMemory(const context::ContextLinks& links) {
  RecordGLError(links, GL_OUT_OF_MEMORY);
  return false;
}

// A compiled program numbers its attributes below the GL layer; these are the numbers that they have here.
static_assert(VertexInputLayout::kAttributeCount == context::kAttributeCount);
// `AttributesAt` casts an index of the layout's locations straight to a `context::Attribute`, so a
// number moved on one side alone would feed inputs from the wrong attribute.
static_assert(VertexInputLayout::kPosition == ToUnderlying(context::Attribute::Position) &&
              VertexInputLayout::kNormal == ToUnderlying(context::Attribute::Normal) &&
              VertexInputLayout::kColor == ToUnderlying(context::Attribute::Color) &&
              VertexInputLayout::kTexCoord0 == ToUnderlying(context::Attribute::TexCoord0) &&
              VertexInputLayout::kSecondaryColor == ToUnderlying(context::Attribute::SecondaryColor) &&
              VertexInputLayout::kFogCoord == ToUnderlying(context::Attribute::FogCoord) &&
              VertexInputLayout::kGeneric0 == ToUnderlying(context::Attribute::Generic0));

}  // namespace

context::AttributeMask AttributesAt(const VertexInputLayout& layout, uint32_t location, bool indexMode) {
  context::AttributeMask attributes = 0;
  for (int index = 0; index < context::kAttributeCount; ++index)
    if (layout.locations[index] == static_cast<int>(location))
      attributes |= context::MaskOf(static_cast<context::Attribute>(index));
  // In index mode the colour index takes the place of the whole set, so any other attribute found
  // at the same location is dropped too.
  if (indexMode && (attributes & context::MaskOf(context::Attribute::Color)))
    return context::MaskOf(context::Attribute::ColorIndex);
  return attributes;
}

void VertexFetch::create(device::GpuHeap& heap) {
  emitted_.valid = false;
  constants_.create(links_, heap, kConstantBlockBytes);
}

// The render state lets go of the fetch program and the streams before the cache and the constant
// stream that they came from are emptied.
void VertexFetch::destroy() {
  emitted_.valid = false;
  links_.renderState->bindProgram(HwStage::Fetch, nullptr);
  for (uint32_t stream = 0; stream < hw::kMaxVertexStreams; ++stream)
    links_.renderState->setVertexStream(stream, nullptr, 0);
  programs.clear();
  constants_.release();
}

void VertexFetch::setInputs(const program::VertexProgramInputs& inputs) {
  emitted_.valid = false;
  inputs_.clear();
  for (const shader::ProgramInput& input : inputs.layout.inputs) {
    // One stream is held back for the edge flag, which is appended below whatever the program
    // reads.
    if (inputs_.size() == hw::kMaxVertexStreams - 1) break;
    inputs_.push_back(
        {AttributesAt(inputs.layout, input.location, links_.state->visual.indexMode), input.inputRegister});
  }
  // The hardware cannot run a fetch program that fetches nothing.
  if (inputs_.empty()) inputs_.push_back({context::kPositionAttributes, 0});
  // Sorting puts the highest register last, and the edge flag takes the one after it: inputs in
  // registers 3, 1 and 2 become 1, 2, 3, and the edge flag gets 4.
  std::ranges::sort(inputs_, {}, &Input::inputRegister);
  inputs_.push_back({context::MaskOf(context::Attribute::EdgeFlag), inputs_.back().inputRegister + 1});
  // A pointer to the caller's table, not a copy: the table must outlive its use here, up to the
  // next `setInputs`.
  corners_ = inputs.corners ? &*inputs.corners : nullptr;

  // The mask is built anew from the position, and the old one is kept to tell which attributes
  // this program reads that the last did not. Only those are latched, so the values already
  // latched for waiting draws stay as they are.
  const context::AttributeMask before = std::exchange(inputMask_, context::kPositionAttributes);
  for (const Input& input : inputs_) inputMask_ |= input.attributes;
  // The program can change while a draw is on its way out, after its values were latched.
  latch(inputMask_ & ~before);
}

context::AttributeMask VertexFetch::changedCurrentValues(context::AttributeMask perVertex) const {
  context::AttributeMask changed = 0;
  for (const unsigned index : SetBits(inputMask_ & ~perVertex & ~context::kPositionAttributes))
    if (!SameBits(latched_[index], links_.driver->batch.current[index]))
      changed |= context::MaskOf(static_cast<context::Attribute>(index));
  return changed;
}

// A value that changed loses its bit in `writtenMask_`, which makes the next emission write it
// again; one that is the same keeps its copy in the block. The position is left out, so its
// constant stays at its initial value.
void VertexFetch::latch(context::AttributeMask attributes) {
  for (const context::Attribute attribute : context::AttributesIn(attributes & ~context::kPositionAttributes)) {
    const size_t index = ToUnderlying(attribute);
    if (StoreIfChanged(latched_[index], links_.driver->batch.current[index]))
      writtenMask_ &= ~context::MaskOf(attribute);
  }
}

// Starts over: both masks are replaced, so attributes added for the draw before no longer count,
// though their old entries stay in `sources_`. This must therefore come before any `addSource` of
// the same draw.
void VertexFetch::setSources(const VertexLayout& layout, GpuLocation location) {
  perVertexMask_ = recordMask_ = layout.mask();
  recordOffset_ = location.offset;
  ++sourceSerial_;
  for (const context::Attribute attribute : context::AttributesIn(layout.mask()))
    sources_[ToUnderlying(attribute)] = {location + layout.offset(attribute), layout.format(attribute),
                                         layout.stride()};
}

// `recordMask_` is left alone, which is how `mergeOffset` tells an attribute that lies elsewhere
// from one of the records.
void VertexFetch::addSource(context::Attribute attribute, const AttributeSource& source) {
  perVertexMask_ |= context::MaskOf(attribute);
  sources_[ToUnderlying(attribute)] = source;
  ++sourceSerial_;
}

// Among attributes with per-vertex data the highest number wins: with 0 and 16 both given, 16
// feeds the input.
context::Attribute VertexFetch::attributeFor(const Input& input) const {
  // A generic attribute wins over the conventional one that it stands for. An input that no attribute feeds reads the
  // position's constant, which is always (0, 0, 0, 1).
  if (const context::AttributeMask given = input.attributes & perVertexMask_)
    return static_cast<context::Attribute>(FloorLog2(given));
  return input.attributes ? *context::AttributesIn(input.attributes) : context::Attribute::Position;
}

/// Sources set again may still be the same.
[[gnu::always_inline]] inline bool VertexFetch::sourcesAsBefore() const {
  const Emitted& last = emitted_;
  // Both setters move the serial on, so an equal one proves the sources untouched without
  // comparing them.
  if (last.sourceSerial == sourceSerial_) return true;
  if (last.perVertexMask != perVertexMask_ || last.recordMask != recordMask_ || last.recordOffset != recordOffset_)
    return false;
  for (const unsigned index : SetBits(perVertexMask_))
    if (!(last.sources[index] == sources_[index])) return false;
  return true;
}

/// The constants' offsets and the program follow from the inputs, the sources and the constants' block; the render
/// state must still hold what was bound, as another user of it may have bound something else since.
[[gnu::always_inline]] inline bool VertexFetch::emitsAsBefore() const {
  const Emitted& last = emitted_;
  if (!last.valid || last.groupsByBuffer != groupsByBuffer || !sourcesAsBefore()) return false;
  const device::HwRenderState& state = *links_.renderState;
  // A newly latched value clears its bit in `writtenMask_` and so fails the first test. The two
  // generation tests go together: the streams must point into the current block, and the mask must
  // speak of that same block.
  return (last.constants & ~writtenMask_) == 0 && last.constantGeneration == constants_.generation() &&
         writtenGeneration_ == constants_.generation() && state.program(HwStage::Fetch) == last.program &&
         state.streamBindingSerial() == last.bindingSerial;
}

// Without a program the snapshot stays invalid, so the next `emit` goes through `emitChanged`
// again. Call this after the streams and the program are bound, as it records the binding serial
// that those calls leave behind.
void VertexFetch::noteEmitted(context::AttributeMask constants, const device::HwProgram* program) {
  emitted_.valid = program != nullptr;
  emitted_.sourceSerial = sourceSerial_;
  emitted_.perVertexMask = perVertexMask_;
  emitted_.recordMask = recordMask_;
  emitted_.recordOffset = recordOffset_;
  for (const unsigned index : SetBits(perVertexMask_)) emitted_.sources[index] = sources_[index];
  emitted_.groupsByBuffer = groupsByBuffer;
  emitted_.constants = constants;
  emitted_.constantGeneration = constants_.generation();
  emitted_.program = program;
  emitted_.bindingSerial = links_.renderState->streamBindingSerial();
}

uint32_t VertexFetch::widestStride() const {
  uint32_t widest = 0;
  for (const unsigned index : SetBits(perVertexMask_)) widest = std::max(widest, sources_[index].stride);
  return widest;
}

// An input that no attribute feeds counts as well, and asks for the position's constant.
context::AttributeMask VertexFetch::neededConstants() const {
  context::AttributeMask needed = 0;
  for (const Input& input : inputs_)
    if (!(input.attributes & perVertexMask_)) needed |= context::MaskOf(attributeFor(input));
  return needed;
}

bool VertexFetch::writeConstants() {
  const context::AttributeMask needed = neededConstants();
  // The offsets belong to a block that is no longer the current one, so nothing counts as written.
  if (constants_.generation() != writtenGeneration_) writtenMask_ = 0;
  if (!(needed & ~writtenMask_)) return sendConstants();

  // Room is asked for all the needed values, not just the missing ones, since a new block starts
  // empty and must hold them all. With five needed and two missing, a block without room for five
  // is given up.
  if (!constants_.hasRoom(std::popcount(needed) * sizeof(Vec4))) {
    writtenMask_ = 0;
    if (!constants_.acquire()) return OutOfMemory(links_);
  }
  // Each value gets a new place rather than overwriting its old one, so draws that were given the
  // earlier offset still find the value they were made with.
  for (const unsigned index : SetBits(needed & ~writtenMask_)) {
    constantOffsets_[index] = constants_.take(sizeof(Vec4));
    std::memcpy(constants_.data() + constantOffsets_[index], &latched_[index], sizeof(Vec4));
  }
  writtenMask_ |= needed;
  // Read only now, because `acquire` may have changed the block.
  writtenGeneration_ = constants_.generation();
  return sendConstants();
}

bool VertexFetch::sendConstants() { return constants_.sendWritten() || OutOfMemory(links_); }

// How far the attribute lies from the start of its group. In records that is vertex 0 of the
// record. Otherwise, with `groupsByBuffer` and all sources in one buffer, it is the lowest source:
// offsets 100, 112 and 124 give 0, 12 and 24. In all other cases it is 0.
uint32_t VertexFetch::mergeOffset(context::Attribute attribute) const {
  const AttributeSource& source = sources_[ToUnderlying(attribute)];
  if (recordMask_ & context::MaskOf(attribute)) return static_cast<uint32_t>(source.location.offset - recordOffset_);
  if (!groupsByBuffer || recordMask_) return 0;
  uint64_t lowest = source.location.offset;
  for (const unsigned index : SetBits(perVertexMask_)) {
    if (sources_[index].location.buffer != source.location.buffer) return 0;
    lowest = std::min(lowest, sources_[index].location.offset);
  }
  return static_cast<uint32_t>(source.location.offset - lowest);
}

bool VertexFetch::emit() { return emitsAsBefore() ? sendConstants() : emitChanged(); }

bool VertexFetch::emitChanged() {
  // Cleared first, so that an early return below cannot leave the old snapshot standing for
  // bindings that may have changed.
  emitted_.valid = false;
  if (inputs_.empty() || !writeConstants()) return false;
  device::HwRenderState& state = *links_.renderState;
  elements_.clear();
  for (const Input& input : inputs_) {
    // Streams are numbered by their place in `inputs_`; the fetch program cache relies on this, as
    // its key leaves the stream out.
    const auto stream = static_cast<uint32_t>(elements_.size());
    const context::Attribute attribute = attributeFor(input);
    const bool perVertex = input.attributes & perVertexMask_;
    // A constant's source keeps the default stride of 0, so every vertex reads the same value.
    const AttributeSource source =
        perVertex ? sources_[ToUnderlying(attribute)]
                  : AttributeSource{constants_.location() + constantOffsets_[ToUnderlying(attribute)],
                                    AttributeFormat::Floats(4)};
    state.setVertexStream(stream, source.location.buffer, source.location.offset);
    elements_.push_back({.softwareOnly = attribute == context::Attribute::EdgeFlag,
                         .components = source.format.count,
                         .type = FetchTypeOf(source.format.type),
                         .normalized = source.format.normalized,
                         .stride = source.stride,
                         .stream = stream,
                         .slot = input.inputRegister,
                         .offset = perVertex ? mergeOffset(attribute) : 0});
  }
  // One stream that is too wide leaves the whole draw without a program: under a limit of 2048, a
  // single stride of 2052 is enough.
  const uint32_t maxStride = links_.driver->emission.limits.maxFetchStride;
  const bool fetchable =
      std::ranges::all_of(elements_, [&](const auto& element) { return element.stride <= maxStride; });
  device::HwProgram* const program = fetchable ? programs.find(links_, elements_, corners_) : nullptr;
  // May bind null, which takes the previous draw's program away.
  if (program != state.program(HwStage::Fetch)) state.bindProgram(HwStage::Fetch, program);
  noteEmitted(neededConstants(), program);
  if (!fetchable) return context::DrawsInSoftware(links_.punt->mode);
  return program != nullptr;
}

}  // namespace vek::gl
