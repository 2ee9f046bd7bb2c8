#include "gl/immediate/immediate_batch.h"

#include <algorithm>

#include "base/scope.h"
#include "gl/capture_hooks.h"
#include "gl/driver_context.h"
#include "gl/immediate/array_element.h"
#include "gl/immediate/fast_paths.h"
#include "gl/state/state_record.h"
#include "gl/vertex/arrays/array_reader.h"
#include "gl/vertex/draw_roads.h"
#include "gl/vertex/format/element_movers.h"

namespace vek::gl {

using context::DispatchTable;

namespace {

/// A layout starts in a fresh block unless this many vertices still fit. Shorter primitives are never split.
constexpr uint32_t kHeadroom = 16;
constexpr Vec4 kDefaultValue = {0, 0, 0, 1};

Vec4 ReadField(const VertexLayout& layout, const std::byte* vertex, context::Attribute attribute) {
  Vec4 value = kDefaultValue;
  const AttributeFormat format = layout.format(attribute);
  SelectElementMover(format, AttributeFormat::Floats(format.count))(reinterpret_cast<std::byte*>(&value), 0,
                                                                    vertex + layout.offset(attribute), 0, 1);
  return value;
}

/// The fewest components from which the defaults restore the value.
int SignificantCount(const Vec4& value) {
  int count = 4;
  while (count > 1 && SameBits(value[count - 1], kDefaultValue[count - 1])) --count;
  return count;
}

/// The layouts differ in `changed` alone, which becomes floats. Vertices without it get `fill`.
void Relayout(std::vector<std::byte>& vertices, const VertexLayout& from, const VertexLayout& to,
              context::Attribute changed, const Vec4& fill) {
  if (vertices.empty()) return;
  const size_t count = vertices.size() / from.stride();
  std::vector<std::byte> result(count * to.stride());
  for (size_t k = 0; k < count; ++k) {
    const std::byte* const before = &vertices[k * from.stride()];
    std::byte* const after = &result[k * to.stride()];
    for (const context::Attribute attribute : context::AttributesIn(from.mask() & ~context::MaskOf(changed)))
      std::memcpy(after + to.offset(attribute), before + from.offset(attribute), from.format(attribute).size());
    const Vec4 value = from.has(changed) ? ReadField(from, before, changed) : fill;
    std::memcpy(after + to.offset(changed), &value, to.format(changed).size());
  }
  vertices = std::move(result);
}

}  // namespace

const Vec4& CurrentValue(DriverContext& context, context::Attribute attribute) {
  context.batch.flushPrimitive();
  return context.batch.current[ToUnderlying(attribute)];
}

ImmediateBatch::ImmediateBatch(const context::ContextLinks& links)
    : links_(links), elementCopies_(std::make_unique<BufferCopies>()) {}

ImmediateBatch::~ImmediateBatch() = default;

void ImmediateBatch::forgetElementCopies() { elementCopies_->clear(); }

void ImmediateBatch::end() {
  const ScopeExit forget([this] { forgetElementCopies(); });
  if (!elements_.empty()) return drawElements();
  if (!loopStart_.empty()) {
    appendVertex(loopStart_.data());
    loopStart_.clear();
  }
  if (next_ == primitiveStart_) return;
  // A frame being recorded keeps the vertices that the mode leaves over in the stream, after the drawn ones: the
  // recording gives back from them the values that their calls left current.
  const uint32_t given = openCount();
  finishPrimitive(given, links_.driver->emission.capturingRecord() ? given : 0);
  continuesStrip_ = false;
  if (finished_.full()) drawFinished();
}

bool ImmediateBatch::outlinesPolygons() const {
  const auto& modes = links_.driver->state->raster.polygonMode;
  return mode_ == GL_POLYGON && (modes[context::kFront] == GL_LINE || modes[context::kBack] == GL_LINE);
}

void ImmediateBatch::prepareOutline() {
  if (outlinesPolygons() && !layout_.has(context::Attribute::EdgeFlag))
    include(context::Attribute::EdgeFlag, 1, current[ToUnderlying(context::Attribute::EdgeFlag)]);
}

/// A polygon split in two is drawn as two polygons that share its first vertex and the last one drawn. The two edges
/// between those are none of the polygon's own: the drawn piece closes without its last edge, and the piece that
/// goes on begins without its first. The carried copies of the split vertices come first in `carried_`.
void ImmediateBatch::markCutEdges(uint32_t drawn) {
  if (!outlinesPolygons() || !layout_.has(context::Attribute::EdgeFlag)) return;
  const uint32_t offset = layout_.offset(context::Attribute::EdgeFlag);
  const size_t size = layout_.format(context::Attribute::EdgeFlag).size();
  std::memset(primitiveStart_ + size_t{drawn - 1} * layout_.stride() + offset, 0, size);
  std::memset(carried_.data() + offset, 0, size);
  hasCutOutline_ = true;
}

void ImmediateBatch::refreshCurrent() {
  for (const context::Attribute attribute : context::AttributesIn(layout_.mask() & ~context::kPositionAttributes))
    current[ToUnderlying(attribute)] = ReadField(layout_, vertex_, attribute);
}

void ImmediateBatch::flush() {
  refreshCurrent();
  drawFinished();
  // A swap or a change of context can come in the middle of a primitive, which then goes on.
  if (links_.driver->insideBeginEnd) return;
  next_ = limit_ = primitiveStart_ = nullptr;
  layout_.clear();
  if (fastLayer_) selectFastPaths();
}

void ImmediateBatch::drawFinished() {
  if (!primitiveStart_) return;
  VertexEmission& emission = links_.driver->emission;
  emission.vertices.setUsed(static_cast<uint32_t>(primitiveStart_ - emission.vertices.data()));
  if (finished_.empty()) return;
  // The primitives were written after their room was taken, and perhaps after the room was sent.
  emission.vertices.markRewritten(finished_.firstVertex() * layout_.stride());
  emission.fetch.latchCurrentValues(layout_.mask());
  const ScopedValue edgeFlags(emission.edgeFlagsAllTrue, !std::exchange(hasFalseEdgeFlag_, false));
  const ScopedValue cut(emission.cutsOutline, std::exchange(hasCutOutline_, false));
  finished_.flush(emission, layout_);
}

uint32_t ImmediateBatch::openCount() const {
  return next_ ? static_cast<uint32_t>(next_ - primitiveStart_) / layout_.stride() : 0;
}

std::span<const std::byte> ImmediateBatch::openVertices(uint32_t first, uint32_t count) const {
  return {primitiveStart_ + size_t{first} * layout_.stride(), size_t{count} * layout_.stride()};
}

/// Makes a draw of the first `count` open vertices, and drops the others beyond the first `kept`.
void ImmediateBatch::finishPrimitive(uint32_t count, uint32_t kept, bool goesOn) {
  count = UsableVertexCount(mode_, count);
  const uint32_t stride = layout_.stride();
  if (count != 0) {
    const auto offset = static_cast<uint32_t>(primitiveStart_ - links_.driver->emission.vertices.data());
    finished_.append({mode_, offset / stride, count, continuesStrip_, goesOn});
    // The pieces after the first begin with a cut side.
    if (mode_ == GL_POLYGON && continuesStrip_ && outlinesPolygons()) hasCutOutline_ = true;
  }
  for (uint32_t k = 0; layout_.has(context::Attribute::EdgeFlag) && k < count && !hasFalseEdgeFlag_; ++k)
    hasFalseEdgeFlag_ = ReadField(layout_, openVertices(k, 1).data(), context::Attribute::EdgeFlag)[0] == 0;
  next_ = primitiveStart_ += size_t{std::max(count, kept)} * stride;
}

void ImmediateBatch::store(context::Attribute attribute, AttributeFormat format, const Vec4& value, const void* raw) {
  replayElements();
  const AttributeFormat stored = layout_.format(attribute);
  if (stored != format && !(stored.type == ComponentType::Float && stored.count >= format.count)) {
    if (!links_.driver->insideBeginEnd) {
      Vec4& currentValue = current[ToUnderlying(attribute)];
      if (stored.count != 0) flush();
      if (!SameBits(currentValue, value)) drawFinished();
      currentValue = value;
      return;
    }
    widen(attribute, format);
  }
  const AttributeFormat field = layout_.format(attribute);
  std::memcpy(vertex_ + layout_.offset(attribute), field.type == ComponentType::Float ? &value : raw, field.size());
}

void ImmediateBatch::include(context::Attribute attribute, int count, const Vec4& value) {
  if (layout_.has(attribute)) return;
  current[ToUnderlying(attribute)] = value;
  store(attribute, AttributeFormat::Floats(count), value);
}

void ImmediateBatch::storeVertex(int count, const Vec4& position) {
  replayElements();
  if (layout_.format(context::Attribute::Position).count < count)
    widen(context::Attribute::Position, AttributeFormat::Floats(count));
  std::memcpy(vertex_ + layout_.offset(context::Attribute::Position), &position,
              layout_.format(context::Attribute::Position).size());
  appendVertex(vertex_);
}

void ImmediateBatch::appendVertex(const std::byte* vertex) {
  if (next_ == limit_) {
    if (starved_) return;
    makeRoom();
  }
  if (!next_) return;
  std::memcpy(next_, vertex, layout_.stride());
  next_ += layout_.stride();
}

/// Lets the layout hold `format` for the attribute, whose field in the vertex being assembled is then undefined.
void ImmediateBatch::widen(context::Attribute attribute, AttributeFormat format) {
  drawFinished();
  const std::span<const std::byte> open = openVertices(0, openCount());
  carried_.assign(open.begin(), open.end());

  // Only floats are sure to hold both the new value and those of the earlier vertices.
  const VertexLayout before = layout_;
  const Vec4& fill = current[ToUnderlying(attribute)];
  if (before.has(attribute)) {
    format = AttributeFormat::Floats(std::max(format.count, before.format(attribute).count));
  } else if (!carried_.empty()) {
    format = AttributeFormat::Floats(std::max<int>(format.count, SignificantCount(fill)));
  } else if (!links_.driver->emission.limits.isNative(format)) {
    format = AttributeFormat::Floats(format.count);
  }
  layout_.set(attribute, format);

  std::byte assembled[sizeof(vertex_)];
  std::memcpy(assembled, vertex_, before.stride());
  for (const context::Attribute other : context::AttributesIn(before.mask() & ~context::MaskOf(attribute)))
    std::memcpy(vertex_ + layout_.offset(other), assembled + before.offset(other), before.format(other).size());
  Relayout(carried_, before, layout_, attribute, fill);
  Relayout(loopStart_, before, layout_, attribute, fill);
  next_ = limit_ = primitiveStart_ = nullptr;
  if (!carried_.empty()) reopen();
  selectFastPaths();
}

/// Continues the open primitive in a fresh block. If it is long, what it has so far is drawn as a primitive of its own,
/// and only the vertices that the rest depends on go along.
void ImmediateBatch::makeRoom() {
  const VertexEmission& emission = links_.driver->emission;
  const uint32_t count = openCount();
  const uint32_t capacity =
      std::min(emission.vertices.blockSize() / layout_.stride(), emission.limits.maxStagedVertices());
  const auto carry = [&](std::vector<std::byte>& to, uint32_t first, uint32_t end) {
    const std::span<const std::byte> vertices = openVertices(first, end - first);
    to.insert(to.end(), vertices.begin(), vertices.end());
  };

  carried_.clear();
  if (count < std::max(capacity / 2, kHeadroom)) {
    carry(carried_, 0, count);
  } else {
    const bool keepsFirstVertex = RulesOf(mode_).needsFirstVertex;
    if (keepsFirstVertex) carry(mode_ == GL_LINE_LOOP ? loopStart_ : carried_, 0, 1);
    if (mode_ == GL_LINE_LOOP) mode_ = GL_LINE_STRIP;
    // A strip is cut after an even number of triangles, which keeps the winding of the rest.
    const uint32_t drawn = mode_ == GL_TRIANGLE_STRIP ? count - count % 2 : UsableVertexCount(mode_, count);
    const uint32_t overlap = RulesOf(mode_).overlap;
    carry(carried_, drawn - overlap, count);
    if (mode_ == GL_POLYGON) markCutEdges(drawn);
    finishPrimitive(drawn, 0, mode_ == GL_POLYGON);
    // The pieces of a strip, and the outline of a polygon, run on from the piece before.
    continuesStrip_ = mode_ == GL_LINE_STRIP || mode_ == GL_POLYGON;
    ++splitPrimitives;
    if (capture::CaptureReplayRecord* capture = emission.capturingRecord())
      CaptureCalls().splitRecordedPrimitive(*capture, mode_, drawn, overlap, keepsFirstVertex);
  }
  drawFinished();
  reopen();
}

/// Draws the finished primitives and keeps the open one's vertices aside, so that nothing points into the stream.
void ImmediateBatch::holdOpenVertices() {
  drawFinished();
  carried_.assign(primitiveStart_, next_);
  next_ = limit_ = primitiveStart_ = nullptr;
}

/// Finds the layout a place in the vertex stream, and starts the open primitive there with the carried vertices.
/// Without memory they are lost.
void ImmediateBatch::reopen() {
  VertexEmission& emission = links_.driver->emission;
  const size_t stride = layout_.stride();
  next_ = limit_ = primitiveStart_ = nullptr;
  const std::optional<uint32_t> first = emission.takeVertices(carried_.size() / stride + kHeadroom, layout_.stride());
  starved_ = !first;
  if (!first) return;
  const size_t capacity =
      std::min<size_t>((emission.vertices.size() - kCopyUnit) / stride, emission.limits.maxStagedVertices());
  primitiveStart_ = emission.vertices.data() + *first * stride;
  limit_ = emission.vertices.data() + capacity * stride;
  next_ = std::ranges::copy(carried_, primitiveStart_).out;
}

void ImmediateBatch::resume(GLenum mode, const VertexLayout& layout, std::span<const std::byte> vertices) {
  flushPrimitive();
  mode_ = mode;
  const uint32_t stride = layout.stride();
  if (stride == 0 || vertices.size() < stride) return;
  layout_ = layout;
  const size_t complete = vertices.size() / stride - 1;
  std::memcpy(vertex_, &vertices[complete * stride], stride);
  carried_.assign(vertices.begin(), vertices.begin() + complete * stride);
  reopen();
  selectFastPaths();
}

void ImmediateBatch::discardOpenPrimitive() {
  refreshCurrent();
  elements_.clear();
  loopStart_.clear();
  continuesStrip_ = false;
  next_ = primitiveStart_;
}

void ImmediateBatch::allowFastPaths(bool allowed) {
  fastPathsAllowed_ = allowed;
  selectFastPaths();
}

void ImmediateBatch::selectFastPaths() {
  static_assert(std::tuple_size_v<decltype(fastTables_)> == kFastLayoutCount);
  DriverContext& context = *links_.driver;
  context::DispatchState& dispatch = context.dispatch;
  // They stand in for entries of the context's own table, and only while that is in use.
  const bool usable = fastPathsAllowed_ && context.immediateTable && dispatch.isPushed(*context.immediateTable);
  const std::optional<unsigned> index = usable ? FastLayoutIndex(layout_) : std::nullopt;
  DispatchTable* wanted = nullptr;
  if (index) {
    DispatchTable*& table = fastTables_[*index];
    if (!table) table = dispatch.createTable(FastPathTemplate(context.form, *index));
    wanted = table;
  }
  DispatchTable* const pushed = fastLayer_ && dispatch.isPushed(*fastLayer_) ? fastLayer_ : nullptr;
  fastLayer_ = wanted;
  if (wanted == pushed) return;
  if (pushed && wanted) {
    dispatch.replace(*pushed, *wanted);
  } else if (pushed) {
    dispatch.remove(*pushed);
  } else {
    dispatch.push(*wanted, context::DispatchZone::Lower);
  }
}

bool ImmediateBatch::collectElement(uint32_t index) {
  const ArrayPlan& plan = links_.driver->arrays.plan;
  if (layout_.mask() != 0 || replaysElements_ || !plan.hasPosition() || plan.lacksMemory) return false;
  elements_.push_back(index);
  return true;
}

/// Something else has come between the collected elements: they become ordinary vertices.
void ImmediateBatch::replayElements() {
  if (elements_.empty()) return;
  const ScopedValue replaying(replaysElements_, true);
  for (const uint32_t index : std::exchange(elements_, {})) IssueArrayElement(*links_.driver, index);
}

void ImmediateBatch::drawElements() {
  DriverContext& context = *links_.driver;
  const std::vector<uint32_t> elements = std::exchange(elements_, {});
  DrawIndexedArrays(context, mode_, IndexSpan::Of(elements.data(), elements.size()), std::nullopt);
  IssueArrayElement(context, elements.back());
}

}  // namespace vek::gl
