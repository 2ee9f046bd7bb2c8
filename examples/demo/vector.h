/*
 * By-value arithmetic on three-float vectors; the functions are inline, so several sources may
 * include them.
 */
#pragma once

#include <cmath>

struct Vector {
  float x = 0, y = 0, z = 0;
};

inline Vector operator+(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector operator-(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector operator*(Vector a, float scale) { return {a.x * scale, a.y * scale, a.z * scale}; }
inline Vector Cross(Vector a, Vector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
/* Needs a nonzero vector: for (0, 0, 0) the factor is infinite and each component becomes NaN. */
inline Vector Normalized(Vector a) { return a * (1 / std::hypot(a.x, a.y, a.z)); }
