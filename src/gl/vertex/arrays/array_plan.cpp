/*
 * Sorts the vertex arrays that a draw reads into those that the GPU fetches straight from buffer
 * objects and those that are copied into one staged record. Validation builds the new plan aside,
 * flushes the waiting draws if the record changes, and then replaces the old plan as a whole. A
 * fresh plan has neither a locked copy nor noted direct sources, so both are made anew after each
 * validation. The check for mapped buffers comes after the replacement, since it reads the stored
 * plan.
 */
#include "gl/vertex/arrays/array_plan.h"

#include "config/settings.h"
#include "gl/buffer/buffer_object.h"
#include "gl/capture_hooks.h"
#include "gl/driver_context.h"
#include "gl/vertex/buffer_hooks.h"

namespace vek::gl {
namespace {

uintptr_t AddressOf(const ArrayDescriptor& array) { return reinterpret_cast<uintptr_t>(array.pointer); }

bool IsDirect(const ArrayDescriptor& array, const DrawLimits& limits) {
  const uint32_t stride = array.effectiveStride();
  // The OR tests address and stride in one step when the alignment is a power of two: with address
  // 6, stride 12 and alignment 4, 6 | 12 is 14, which leaves 2, so the array is staged.
  if (!array.buffer || stride > limits.maxFetchStride || (AddressOf(array) | stride) % limits.fetchAlignment != 0)
    return false;
  // Three small integers are fetched as four, of which the last is dropped.
  const AttributeFormat format = array.format();
  // The comparison depends on the order of the `ComponentType` enumerators.
  const bool widens = format.count == 3 && format.type <= ComponentType::UnsignedShort;
  return limits.isNative(format) || (widens && limits.isNative({format.type, 4}));
}

const std::byte* FindInterleavedRecords(const ClientArrayBlock& arrays, const VertexLayout& layout) {
  std::optional<uintptr_t> start;
  for (const context::Attribute attribute : context::AttributesIn(layout.mask())) {
    const ArrayDescriptor& array = arrays[attribute];
    // Where the whole record would begin if this array lay in it at its staged offset. With
    // offsets 0 and 12, arrays at 1000 and 1012 both give 1000, and one block copy can then serve
    // both.
    const uintptr_t record = AddressOf(array) - layout.offset(attribute);
    if (array.buffer || array.format() != layout.format(attribute) || array.format().size() % 4 != 0 ||
        array.effectiveStride() != layout.stride() || record != start.value_or(record))
      return nullptr;
    start = record;
  }
  // Null also when nothing is staged.
  return reinterpret_cast<const std::byte*>(start.value_or(0));
}

bool AreOverlapped(const ClientArrayBlock& arrays, context::AttributeMask staged) {
  if (staged & ~(context::MaskOf(context::Attribute::Position) | context::MaskOf(context::Attribute::Normal)))
    return false;
  for (const context::Attribute attribute : context::AttributesIn(staged)) {
    const ArrayDescriptor& array = arrays[attribute];
    // The stride is a third of the element: three floats take 12 bytes, and with a stride of 4 the
    // quotient is 3, so each element starts one float after the one before.
    if (array.buffer || array.type != GL_FLOAT || array.format().size() / array.effectiveStride() != 3) return false;
  }
  return true;
}

bool ReadsBuffers(const ClientArrayBlock& arrays) {
  // Goes by the enabled arrays, not just those that the program reads, so this can be true where
  // `plan.readsBuffers` is false.
  for (const context::Attribute attribute : context::AttributesIn(arrays.enabledMask))
    if (arrays[attribute].buffer) return true;
  return false;
}

bool ReadsMappedBuffer(const ClientArrayBlock& arrays) {
  for (const context::Attribute attribute : context::AttributesIn(arrays.enabledMask))
    if (arrays[attribute].buffer && arrays[attribute].buffer->isMapped()) return true;
  return false;
}

}  // namespace

VertexLayout StagedLayoutOf(const DriverContext& context, context::AttributeMask arrays) {
  VertexLayout layout;
  for (const context::Attribute attribute : context::AttributesIn(arrays)) {
    const AttributeFormat format = context.arrays[attribute].format();
    // The component count stays, so only the type changes on conversion.
    layout.set(attribute, context.emission.limits.isNative(format) ? format : AttributeFormat::Floats(format.count));
  }
  return layout;
}

void ValidateVertexArrays(DriverContext& context) {
  ClientArrayBlock& arrays = context.arrays;
  ArrayPlan plan;
  // What a display list's optimiser captures is drawn under the state of later calls, whose programs may read any.
  const context::AttributeMask read =
      context.emission.runSink ? ~context::AttributeMask{0} : context.emission.fetch.inputMask();
  plan.used = arrays.enabledMask & read;
  if (plan.used & context::MaskOf(context::Attribute::Generic0))
    plan.used &= ~context::MaskOf(context::Attribute::Position);
  for (const context::Attribute attribute : context::AttributesIn(plan.used)) {
    plan.lacksMemory |= arrays[attribute].lacksMemory();
    if (arrays[attribute].buffer) plan.readsBuffers = true;
    if (IsDirect(arrays[attribute], context.emission.limits)) plan.direct |= context::MaskOf(attribute);
  }
  // A direct array needs a buffer object, so a plan that reads none has no direct arrays and
  // stages all that it uses.
  plan.singleStream = !plan.readsBuffers;
  plan.gathersAlways = plan.singleStream && config::CurrentSettings.GatherIndexedArrays;
  plan.staged = StagedLayoutOf(context, plan.used & ~plan.direct);
  plan.interleaved = FindInterleavedRecords(arrays, plan.staged);
  plan.overlapped = config::CurrentSettings.OverlappedFloatArrays && AreOverlapped(arrays, plan.staged.mask());

  // Must come before the assignment below: the draws that wait were staged with the old record.
  if (plan.staged != arrays.plan.staged) context.emission.flushPendingDraws();
  arrays.plan = plan;
  arrays.plan.watchesMappings = !arrays.drawsFromMappedBuffers && ReadsBuffers(arrays);
  FollowBufferMappings(context);
  // The capture and the replay classify the arrays again at their next draw.
  if (context.capture) CaptureCalls().forgetArrayFormat(*context.capture);
}

void FollowBufferMappings(DriverContext& context) {
  // Passes false as well, so a block set for an earlier plan is lifted once the arrays need no
  // watching.
  SetDrawBlock(context, DrawBlock::MappedBuffer,
               context.arrays.plan.watchesMappings && ReadsMappedBuffer(context.arrays));
}

}  // namespace vek::gl
