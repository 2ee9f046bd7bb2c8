/*
 * Turns evaluator maps and grids into ordinary vertex commands. A command builds one Evaluation,
 * which picks the enabled maps and saves the current values they will disturb; its points then go
 * out through Execute, attributes before the vertex, and its destructor puts the saved values
 * back. The grid commands reach the same point routine by way of gridPoint, and the meshes wrap
 * runs of such points in Begin and End.
 */
#include "gl/state/evaluators/evaluation.h"

#include "gl/execute.h"
#include "gl/state/evaluators/evaluator_state.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

using context::Slot;

namespace {

using enum MapTarget;

/// One command's worth of evaluated points.
class Evaluation {
 public:
  Evaluation(DriverContext& context, int dimensions)
      : context_(context), state_(*context.evaluators), dimensions_(dimensions) {
    // Automatic normals belong to the two-dimensional commands; kAutoNormalBit is 18, just above
    // the nine bits of each dimension.
    autoNormal_ = dimensions == 2 && state_.enables >> kAutoNormalBit & 1;
    vertex_ = strongest(Vertex3, Vertex4);
    for (Output& output : outputs_) {
      output.map = strongest(output.first, output.last);
      // A normal made from the vertex map leaves the current normal alone too, as one from the normal map does.
      output.restore = output.map || (autoNormal_ && vertex_ && output.attribute == context::Attribute::Normal);
      if (output.restore) output.saved = CurrentValue(context, output.attribute);
    }
  }

  ~Evaluation() {
    for (const Output& output : outputs_)
      if (output.restore) send(output.attribute, output.saved);
  }

  void point(float u, float v) {
    for (const Output& output : outputs_) {
      // The normal map gives way to automatic normals, so that no point gets two.
      if (output.map && !(autoNormal_ && output.attribute == context::Attribute::Normal))
        send(output.attribute, state_.evaluate(*output.map, u, v));
    }
    if (!vertex_) return;
    // The normal has to precede the vertex, since a vertex takes the attributes that are current
    // when it arrives.
    if (autoNormal_) Execute<Slot::Normal3fv>(context_, state_.normalAt(*vertex_, u, v).data());
    const Vec4 position = state_.evaluate(*vertex_, u, v);
    vertex_->components == 4 ? Execute<Slot::Vertex4fv>(context_, position.data())
                             : Execute<Slot::Vertex3fv>(context_, position.data());
  }

  void gridPoint(int64_t i, int64_t j) {
    dimensions_ == 1 ? point(state_.grid1.at(i), 0) : point(state_.grid2U.at(i), state_.grid2V.at(j));
  }

  /// The points of a block of the grid, row by row.
  void primitive(GLenum mode, int64_t i1, int64_t i2, int64_t j1, int64_t j2) {
    Execute<Slot::Begin>(context_, mode);
    // The counters are 64 bits wide so that an upper bound of 2147483647 still ends the loop. A
    // reversed range sends no points, just Begin and End.
    for (int64_t j = j1; j <= j2; ++j)
      for (int64_t i = i1; i <= i2; ++i) gridPoint(i, j);
    Execute<Slot::End>(context_);
  }

  void strip(int64_t i1, int64_t i2, int64_t j) {
    Execute<Slot::Begin>(context_, GL_QUAD_STRIP);
    // For i from 0 to 2 and j = 0 this sends (0,0), (0,1), (1,0), (1,1), (2,0), (2,1): two quads
    // that share an edge.
    for (int64_t i = i1; i <= i2; ++i) {
      gridPoint(i, j);
      gridPoint(i, j + 1);
    }
    Execute<Slot::End>(context_);
  }

 private:
  struct Output {
    context::Attribute attribute;
    MapTarget first, last;
    const EvaluatorMap* map = nullptr;
    bool restore = false;
    Vec4 saved{};
  };

  /// Of the enabled maps in a range, the one with the most components.
  const EvaluatorMap* strongest(MapTarget first, MapTarget last) {
    // Walks down from the largest: with TexCoord2 and TexCoord4 enabled, TexCoord4 wins. The
    // counter is signed because Color is 0 and its loop ends at -1.
    for (int target = ToUnderlying(last); target >= ToUnderlying(first); --target)
      if (state_.isEnabled(dimensions_, MapTarget(target))) return &state_.map(dimensions_, MapTarget(target));
    return nullptr;
  }

  void send(context::Attribute attribute, const Vec4& value) {
    switch (attribute) {
      case context::Attribute::Color: return Execute<Slot::Color4fv>(context_, value.data());
      case context::Attribute::ColorIndex: return Execute<Slot::Indexfv>(context_, value.data());
      case context::Attribute::Normal: return Execute<Slot::Normal3fv>(context_, value.data());
      default: return Execute<Slot::TexCoord4fv>(context_, value.data());
    }
  }

  DriverContext& context_;
  EvaluatorState& state_;
  int dimensions_;
  bool autoNormal_;
  const EvaluatorMap* vertex_;
  // The vertex maps have no row because point sends the vertex itself, last.
  Output outputs_[4] = {{context::Attribute::Color, Color, Color},
                        {context::Attribute::ColorIndex, Index, Index},
                        {context::Attribute::Normal, Normal, Normal},
                        {context::Attribute::TexCoord0, TexCoord1, TexCoord4}};
};

}  // namespace

// The temporary lasts until the end of the statement, so the current values return after the point
// is sent.
void EvalCoord1Core(DriverContext& context, float u) { Evaluation(context, 1).point(u, 0); }
void EvalCoord2Core(DriverContext& context, float u, float v) { Evaluation(context, 2).point(u, v); }
void EvalPoint1Core(DriverContext& context, GLint i) { Evaluation(context, 1).gridPoint(i, 0); }
void EvalPoint2Core(DriverContext& context, GLint i, GLint j) { Evaluation(context, 2).gridPoint(i, j); }

void EvalMesh1Core(DriverContext& context, GLenum mode, GLint i1, GLint i2) {
  if (mode != GL_POINT && mode != GL_LINE) return RecordGLError(context, GL_INVALID_ENUM);
  Evaluation(context, 1).primitive(mode == GL_POINT ? GL_POINTS : GL_LINE_STRIP, i1, i2, 0, 0);
}

void EvalMesh2Core(DriverContext& context, GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  Evaluation evaluation(context, 2);
  switch (mode) {
    case GL_POINT: return evaluation.primitive(GL_POINTS, i1, i2, j1, j2);
    case GL_LINE:
      // On a grid of 3 by 2 points this gives two strips of three, then three strips of two.
      for (int64_t j = j1; j <= j2; ++j) evaluation.primitive(GL_LINE_STRIP, i1, i2, j, j);
      for (int64_t i = i1; i <= i2; ++i) evaluation.primitive(GL_LINE_STRIP, i, i, j1, j2);
      return;
    case GL_FILL:
      // Stops short of j2 because a strip also takes row j + 1; equal bounds draw nothing.
      for (int64_t j = j1; j < j2; ++j) evaluation.strip(i1, i2, j);
      return;
    default: return RecordGLError(context, GL_INVALID_ENUM);
  }
}

}  // namespace vek::gl
