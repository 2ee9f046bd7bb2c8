/*
 * Carries out two draws by writing fresh vertex records and drawing from them at once. Both
 * validate first, then let BeginRecords reserve room and point the vertex fetch at it, then fill
 * the records and issue the draw. One reads the client arrays through up to three index lists; the
 * other brings its own vertices and turns triangles into a line list after culling them on the
 * CPU.
 */
#include "gl/vertex/arrays/multi_index_draws.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/matrix4.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/get/typed_get.h"
#include "gl/state/state_record.h"
#include "gl/vertex/arrays/array_reader.h"
#include "gl/vertex/draw_validation.h"

namespace vek::gl {
namespace {

/// With more vertices in its range than this for each index, a draw gathers them.
constexpr uint64_t kSparseRatio = 10;

// Lies over the caller's memory as four 32-bit words, so the order and size of its members are
// fixed.
struct WireTriangle {
  static constexpr uint32_t kSkip = 1 << 3;

  std::array<uint32_t, 3> indices;
  /// Bit n marks the edge that starts at corner n.
  uint32_t flags;
};

/// Takes room for the records of a draw and makes them its source. Null without memory.
std::byte* BeginRecords(DriverContext& context, const VertexLayout& layout, uint64_t count) {
  VertexEmission& emission = context.emission;
  const std::optional<uint32_t> vertex = emission.takeVertices(count, layout.stride());
  if (!vertex) return nullptr;
  // The pointer returned and the location given to the fetch share this offset, so the draw reads
  // what the caller writes and counts its vertices from the first new record.
  const size_t offset = size_t{*vertex} * layout.stride();
  emission.fetch.latchCurrentValues(layout.mask());
  emission.fetch.setSources(layout, emission.vertices.location() + offset);
  return emission.vertices.data() + offset;
}

/// Tells which triangles culling keeps, from the fixed-function transformation.
class Culler {
 public:
  Culler(GLStateRecord& state, std::span<const Vec3> vertices) : enabled_(state.enabled(Enable::CullFace)) {
    if (!enabled_) return;
    GLint frontFace, culledFace;
    GetCore(state, GL_FRONT_FACE, &frontFace);
    GetCore(state, GL_CULL_FACE_MODE, &culledFace);
    keepsNone_ = culledFace == GL_FRONT_AND_BACK;
    // The kept winding is counter-clockwise when front faces are so and back ones are culled, or
    // when both are reversed. With GL_CCW and GL_FRONT the comparison is true == false, so
    // clockwise triangles stay.
    keepsCounterClockwise_ = (frontFace == GL_CCW) == (culledFace == GL_BACK);

    Matrix4 modelview = {.kind = MatrixClass::General}, projection = modelview;
    GetCore(state, GL_MODELVIEW_MATRIX, modelview.m.data());
    GetCore(state, GL_PROJECTION_MATRIX, projection.m.data());
    const Matrix4 transformation = projection * modelview;
    for (const Vec3& vertex : vertices) {
      const Vec4 clip = transformation * Vec4{vertex[0], vertex[1], vertex[2], 1};
      projected_.push_back({clip[0] / clip[3], clip[1] / clip[3]});
    }
  }

  bool keeps(const WireTriangle& triangle) const {
    if (!enabled_) return true;
    const Point a = projected_[triangle.indices[0]], b = projected_[triangle.indices[1]],
                c = projected_[triangle.indices[2]];
    // Twice the signed area, positive for counter-clockwise corners: (0,0), (1,0), (0,1) give (0 -
    // 1) * 0 - (0 - 1) * 1 = 1. Zero counts as counter-clockwise.
    const float area = (b.y - c.y) * (a.x - c.x) - (a.y - c.y) * (b.x - c.x);
    return !keepsNone_ && (area >= 0) == keepsCounterClockwise_;
  }

 private:
  struct Point {
    float x, y;
  };

  bool enabled_;
  bool keepsNone_ = false;
  bool keepsCounterClockwise_ = true;
  std::vector<Point> projected_;
};

std::vector<uint32_t> VisibleEdges(GLStateRecord& state, std::span<const WireTriangle> triangles,
                                   std::span<const Vec3> vertices) {
  const Culler culler(state, vertices);
  std::vector<uint32_t> edges;
  for (const WireTriangle& triangle : triangles) {
    // The range test must come before the culler, which looks up projected vertices by these
    // indices. It also keeps the copy in DrawWireTrianglesTRNCore inside the vertices.
    if ((triangle.flags & WireTriangle::kSkip) || std::ranges::max(triangle.indices) >= vertices.size() ||
        !culler.keeps(triangle))
      continue;
    // Flags of 5 mark corners 0 and 2 and add the edges 0-1 and 2-0. An edge marked in two
    // triangles is added twice.
    for (const unsigned corner : SetBits(triangle.flags & 7))
      edges.insert(edges.end(), {triangle.indices[corner], triangle.indices[(corner + 1) % 3]});
  }
  return edges;
}

}  // namespace

void DrawElementsTRNCore(DriverContext& context, GLenum mode, GLsizei count, const GLuint* positionIndices,
                         const GLuint* normalIndices, const GLuint* texCoordIndices) {
  FlushPendingWork(context);
  if (count < 0) return RecordGLError(context, GL_INVALID_VALUE);
  // Returns before the mode is looked at, so an empty draw with a bad mode records no error.
  if (count == 0) return;
  if (!IsPrimitiveMode(mode)) return RecordGLError(context, GL_INVALID_ENUM);
  if (!positionIndices) return RecordGLError(context, GL_INVALID_VALUE);
  if (!ValidateForDraw(context) || !context.arrays.plan.hasPosition()) return;
  if (context.arrays.plan.lacksMemory) return RecordGLError(context, GL_INVALID_OPERATION);
  VertexEmission& emission = context.emission;
  const IndexSpan positions = IndexSpan::Of(positionIndices, UsableVertexCount(mode, count));
  if (positions.count == 0 || static_cast<uint32_t>(count) >= emission.limits.maxIndices16) return;

  const IndexRange range = positions.range();
  // A missing list follows the positions and so agrees. All `count` entries are compared, even if
  // `positions` holds fewer.
  const auto agrees = [&](const GLuint* list) { return !list || std::equal(list, list + count, positionIndices); };
  // When the lists agree, one record for each vertex in the range is enough and the position
  // indices still serve. Twelve indices may span up to 120 vertices; beyond that the draw writes
  // one record per index instead.
  const bool indexed = agrees(normalIndices) && agrees(texCoordIndices) && range.vertexCount() <= kSparseRatio * count;

  const VertexLayout layout = StagedLayoutOf(context, context.arrays.plan.used);
  std::byte* const records = BeginRecords(context, layout, indexed ? range.vertexCount() : positions.count);
  if (!records) return;
  for (const context::Attribute attribute : context::AttributesIn(layout.mask())) {
    const ArrayDescriptor& array = context.arrays[attribute];
    const ArrayReader reader(context, array);
    std::byte* const to = records + layout.offset(attribute);
    if (indexed) {
      reader.copy(to, layout.stride(), layout.format(attribute), range.minimum, range.vertexCount());
    } else {
      const GLuint* const own = attribute == context::Attribute::TexCoord0 ? texCoordIndices
                                : attribute == context::Attribute::Normal  ? normalIndices
                                                                           : nullptr;
      reader.gather(to, layout.stride(), layout.format(attribute),
                    own ? IndexSpan::Of(own, positions.count) : positions);
    }
  }
  // Record 0 holds vertex range.minimum, so the draw needs that number along with the unchanged
  // indices.
  if (indexed) return emission.indexedDraws.drawNow(emission, mode, positions, range.minimum);
  emission.drawArrays(mode, positions.count);
}

void DrawWireTrianglesTRNCore(DriverContext& context, GLsizei triangleCount, const void* triangles, GLsizei vertexCount,
                              const GLfloat* vertices) {
  FlushPendingWork(context);
  if (triangleCount < 0 || vertexCount < 0) return RecordGLError(context, GL_INVALID_VALUE);
  if (triangleCount == 0 || vertexCount == 0) return;
  if (!triangles || !vertices) return RecordGLError(context, GL_INVALID_VALUE);
  if (!ValidateForDraw(context)) return;

  const std::span positions(reinterpret_cast<const Vec3*>(vertices), vertexCount);
  const std::vector<uint32_t> edges =
      VisibleEdges(*context.state, std::span(static_cast<const WireTriangle*>(triangles), triangleCount), positions);
  if (edges.empty()) return;
  const IndexSpan indices = IndexSpan::Of(edges.data(), edges.size());
  const IndexRange range = indices.range();

  VertexLayout layout;
  layout.set(context::Attribute::Position, AttributeFormat::Floats(3));
  std::byte* const records = BeginRecords(context, layout, range.vertexCount());
  if (!records) return;
  // The position is the only attribute, so a record is as large as a Vec3 and one copy fills them
  // all. Edges 5-6 and 6-7 copy three vertices, from number 5 on.
  std::memcpy(records, &positions[range.minimum], range.vertexCount() * sizeof(Vec3));
  context.emission.indexedDraws.drawNow(context.emission, GL_LINES, indices, range.minimum);
}

}  // namespace vek::gl
