// The evaluator commands and glRect.

#include <algorithm>

#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/execute.h"
#include "gl/state/conversions.h"
#include "gl/state/evaluators/evaluation.h"
#include "gl/state/evaluators/evaluator_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::NoFrame;
using context::Slot;

namespace {

// One unsigned comparison checks both ends of the range. GL_MAP1_COLOR_4 looked up as a
// two-dimensional target wraps to 0xFFFFFFE0 and gives null, as a target past the last map does.
EvaluatorMap* FindMap(DriverContext& context, int dimensions, GLenum target) {
  const GLenum index = target - (dimensions == 1 ? GL_MAP1_COLOR_4 : GL_MAP2_COLOR_4);
  return index < kEvaluatorMapCount ? &context.evaluators->map(dimensions, static_cast<MapTarget>(index)) : nullptr;
}

bool IsValid(const MapAxis& axis) {
  // Only an empty domain is refused; one that runs backwards, such as 1 to 0, is valid.
  return axis.start != axis.end && axis.order >= 1 && axis.order <= context::kMaxEvalOrder;
}

template <int Dimensions, class T>
void MapCore(DriverContext& context, GLenum target, float u1, float u2, GLint uStride, GLint uOrder, float v1, float v2,
             GLint vStride, GLint vOrder, const T* points) {
  if (context.state->texture.activeUnit != 0) return RecordGLError(context, GL_INVALID_OPERATION);
  EvaluatorMap* map = FindMap(context, Dimensions, target);
  if (!map) return RecordGLError(context, GL_INVALID_ENUM);
  // Built aside, so that a rejected call leaves the old map whole. The number of components
  // belongs to the target and is carried over from the map being replaced.
  EvaluatorMap made = {map->components, {uOrder, u1, u2}, {vOrder, v1, v2}, {}};
  // Strides count elements of T, not bytes, and may not be smaller than one point: a map with 3
  // components takes strides from 3 up.
  if (!IsValid(made.u) || !IsValid(made.v) || std::min(uStride, vStride) < made.components || !points)
    return RecordGLError(context, GL_INVALID_VALUE);

  // Packs the points without the gaps of the strides, u running fastest. With a u order of 2 and 3
  // components, the point i = 1, j = 1 starts at element 9. The ptrdiff_t indices make the stride
  // products wider than int on 64-bit platforms.
  for (ptrdiff_t j = 0; j < vOrder; ++j)
    for (ptrdiff_t i = 0; i < uOrder; ++i)
      for (int c = 0; c < made.components; ++c)
        made.points.push_back(static_cast<float>(points[j * vStride + i * uStride + c]));
  *map = std::move(made);
}

template <class T>
void Map1Core(DriverContext& context, GLenum target, float u1, float u2, GLint stride, GLint order, const T* points) {
  // A curve is stored as a surface of v order 1 over the domain 0 to 1. The v loop then runs once
  // with j = 0, so the v stride is never applied; repeating `stride` just lets it pass the check
  // on the smaller stride.
  MapCore<1>(context, target, u1, u2, stride, order, 0, 1, stride, 1, points);
}

template <class T>
void GetMapCore(DriverContext& context, GLenum target, GLenum query, T* out) {
  // This only picks the base to count from; FindMap still rejects targets that belong to neither
  // range.
  const int dimensions = target < GL_MAP2_COLOR_4 ? 1 : 2;
  const EvaluatorMap* map = FindMap(context, dimensions, target);
  if (!map || (query != GL_COEFF && query != GL_ORDER && query != GL_DOMAIN))
    return RecordGLError(context, GL_INVALID_ENUM);
  // Advances the caller's pointer by reference, so successive writes land in consecutive elements
  // across both loops below.
  const auto write = [&](double value) {
    *out++ = static_cast<T>(std::is_integral_v<T> ? TruncateToInt(value) : value);
  };
  if (query == GL_COEFF) std::ranges::for_each(map->points, write);
  // GL_ORDER writes one value per axis and GL_DOMAIN two, so a surface's domain comes out as u
  // start, u end, v start, v end.
  for (int d = 0; d < dimensions && query != GL_COEFF; ++d) {
    const MapAxis& axis = d == 0 ? map->u : map->v;
    write(query == GL_ORDER ? static_cast<float>(axis.order) : axis.start);
    if (query == GL_DOMAIN) write(axis.end);
  }
}

GridAxis MakeGrid(GLint segments, double start, double end) {
  // The step is worked out in double and narrowed last: 4 segments from 0 to 1 give 0.25.
  // `segments` must not be 0, which both callers check first.
  return {static_cast<float>(start), static_cast<float>(end), segments, static_cast<float>((end - start) / segments)};
}

void MapGrid1Core(DriverContext& context, GLint segments, double u1, double u2) {
  if (segments <= 0) return RecordGLError(context, GL_INVALID_VALUE);
  context.evaluators->grid1 = MakeGrid(segments, u1, u2);
}

void MapGrid2Core(DriverContext& context, GLint uSegments, double u1, double u2, GLint vSegments, double v1,
                  double v2) {
  // Both counts are checked before either axis is stored, so a failing call changes neither.
  if (uSegments <= 0 || vSegments <= 0) return RecordGLError(context, GL_INVALID_VALUE);
  context.evaluators->grid2U = MakeGrid(uSegments, u1, u2);
  context.evaluators->grid2V = MakeGrid(vSegments, v1, v2);
}

template <class T>
void EvalCoord1vCore(DriverContext& context, const T* u) {
  EvalCoord1Core(context, static_cast<float>(*u));
}

template <class T>
void EvalCoord2vCore(DriverContext& context, const T* uv) {
  EvalCoord2Core(context, static_cast<float>(uv[0]), static_cast<float>(uv[1]));
}

// Issues the rectangle as a polygon through the ordinary commands. The corners go around from (x1,
// y1) by way of (x2, y1), so the winding is counterclockwise when x2 > x1 and y2 > y1, and flips
// if one pair is swapped.
void RectCore(DriverContext& context, float x1, float y1, float x2, float y2) {
  Execute<Slot::Begin>(context, GL_POLYGON);
  for (const auto& [x, y] : {std::pair(x1, y1), {x2, y1}, {x2, y2}, {x1, y2}}) Execute<Slot::Vertex2f>(context, x, y);
  Execute<Slot::End>(context);
}

template <class T>
void RectvCore(DriverContext& context, const T* a, const T* b) {
  RectCore(context, static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(b[0]),
           static_cast<float>(b[1]));
}

}  // namespace

void InstallEvaluatorEntries(context::EntryTemplates& templates) {
  using enum Slot;
  AddCommand<Map1d, Map1Core<GLdouble>>(templates);
  AddCommand<Map1f, Map1Core<GLfloat>>(templates);
  AddCommand<Map2d, MapCore<2, GLdouble>>(templates);
  AddCommand<Map2f, MapCore<2, GLfloat>>(templates);
  AddCommand<MapGrid1d, MapGrid1Core>(templates);
  AddCommand<MapGrid1f, MapGrid1Core>(templates);
  AddCommand<MapGrid2d, MapGrid2Core>(templates);
  AddCommand<MapGrid2f, MapGrid2Core>(templates);
  AddCommand<GetMapdv, GetMapCore<GLdouble>>(templates);
  AddCommand<GetMapfv, GetMapCore<GLfloat>>(templates);
  AddCommand<GetMapiv, GetMapCore<GLint>>(templates);
  AddCommand<EvalMesh1, EvalMesh1Core>(templates);
  AddCommand<EvalMesh2, EvalMesh2Core>(templates);

  // Evaluating a coordinate or grid point is legal between glBegin and glEnd, where the default
  // frame would refuse it; hence NoFrame for this group.
  AddCommand<EvalCoord1d, EvalCoord1Core, NoFrame>(templates);
  AddCommand<EvalCoord1f, EvalCoord1Core, NoFrame>(templates);
  AddCommand<EvalCoord1dv, EvalCoord1vCore<GLdouble>, NoFrame>(templates);
  AddCommand<EvalCoord1fv, EvalCoord1vCore<GLfloat>, NoFrame>(templates);
  AddCommand<EvalCoord2d, EvalCoord2Core, NoFrame>(templates);
  AddCommand<EvalCoord2f, EvalCoord2Core, NoFrame>(templates);
  AddCommand<EvalCoord2dv, EvalCoord2vCore<GLdouble>, NoFrame>(templates);
  AddCommand<EvalCoord2fv, EvalCoord2vCore<GLfloat>, NoFrame>(templates);
  AddCommand<EvalPoint1, EvalPoint1Core, NoFrame>(templates);
  AddCommand<EvalPoint2, EvalPoint2Core, NoFrame>(templates);

  // These keep the default frame, as a rectangle brings its own glBegin. It also applies the draw
  // blocks that BlocksOf lists for the Rect slots.
  AddCommand<Rectd, RectCore>(templates);
  AddCommand<Rectf, RectCore>(templates);
  AddCommand<Recti, RectCore>(templates);
  AddCommand<Rects, RectCore>(templates);
  AddCommand<Rectdv, RectvCore<GLdouble>>(templates);
  AddCommand<Rectfv, RectvCore<GLfloat>>(templates);
  AddCommand<Rectiv, RectvCore<GLint>>(templates);
  AddCommand<Rectsv, RectvCore<GLshort>>(templates);
}

}  // namespace vek::gl
