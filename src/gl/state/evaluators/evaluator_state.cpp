/*
 * Evaluates curves and surfaces in Bernstein form, and the normals of surfaces. moveTo fills a
 * basis with the weights for one parameter, and WeightedSum combines two sets of weights with a
 * map's control points. normalAt calls evaluate first and then reuses the bases it leaves behind,
 * so that order matters. As the bases are kept between calls, evaluating changes the state object.
 */
#include "gl/state/evaluators/evaluator_state.h"

#include <cmath>
#include <utility>

namespace vek::gl {
namespace {

using Weights = std::array<float, context::kMaxEvalOrder>;

Vec4 WeightedSum(const EvaluatorMap& map, const Weights& uWeights, const Weights& vWeights) {
  // A map with four components adds up its own w, so that sum starts from 0; the others keep 1.
  Vec4 sum = {0, 0, 0, map.components < 4 ? 1.0f : 0.0f};
  for (int c = 0; c < map.components; ++c) {
    for (int j = 0; j < map.v.order; ++j) {
      float row = 0;
      for (int i = 0; i < map.u.order; ++i) row += uWeights[i] * map.points[(j * map.u.order + i) * map.components + c];
      sum[c] += vWeights[j] * row;
    }
  }
  return sum;
}

}  // namespace

void Basis::moveTo(const MapAxis& newAxis, float newParameter) {
  // The initial axis has order 0, so a fresh basis matches no map of order 1 or more.
  if (axis == newAxis && parameter == newParameter) return;
  axis = newAxis;
  parameter = newParameter;
  const float t = (parameter - axis.start) / (axis.end - axis.start);
  values[0] = 1;
  slopes[0] = 0;
  for (int degree = 1; degree < axis.order; ++degree) {
    values[degree] = 0;
    float before = 0;
    // At t = 0.25 and order 3 the values go from 1 to 0.75, 0.25 and then to 0.5625, 0.375,
    // 0.0625; the slopes end as -0.75, 0.5, 0.25, half the derivatives in t. Each slope is taken
    // before its value is overwritten.
    for (int i = 0; i <= degree; ++i) {
      slopes[i] = before - values[i];
      before = std::exchange(values[i], (1 - t) * values[i] + t * before);
    }
  }
}

EvaluatorState::EvaluatorState() {
  const std::vector<float> initialPoints[kEvaluatorMapCount] = {
      {1, 1, 1, 1}, {1}, {0, 0, 1}, {0}, {0, 0}, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}};
  for (size_t i = 0; i < maps.size(); ++i) {
    maps[i].points = initialPoints[i % kEvaluatorMapCount];
    maps[i].components = static_cast<int>(maps[i].points.size());
  }
}

Vec4 EvaluatorState::evaluate(const EvaluatorMap& which, float u, float v) {
  uBasis_.moveTo(which.u, u);
  vBasis_.moveTo(which.v, v);
  return WeightedSum(which, uBasis_.values, vBasis_.values);
}

Vec3 EvaluatorState::normalAt(const EvaluatorMap& which, float u, float v) {
  const Vec4 point = evaluate(which, u, v);
  Vec4 du = WeightedSum(which, uBasis_.slopes, vBasis_.values), dv = WeightedSum(which, uBasis_.values, vBasis_.slopes);
  // The quotient rule, without its division by w squared, which leaves the direction alone.
  for (int c = 0; c < 3 && which.components == 4; ++c) {
    du[c] = du[c] * point[3] - du[3] * point[c];
    dv[c] = dv[c] * point[3] - dv[3] * point[c];
  }
  Vec3 normal = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
  // Parallel or vanishing tangents give a zero cross product, which must not be divided by its
  // length.
  if (const float length = std::hypot(normal[0], normal[1], normal[2]); length != 0)
    for (float& component : normal) component /= length;
  return normal;
}

}  // namespace vek::gl
