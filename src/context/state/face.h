/*
 * Numbers the two polygon faces so that per-face state can sit in two-element arrays, and turns a
 * GL face argument into a selection that each face is tested against.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vek/gl.h"

namespace vek::context {

enum Face : uint8_t { kFront, kBack };
inline constexpr Face kFaces[] = {kFront, kBack};

template <class T>
using PerFace = std::array<T, 2>;

/// The face argument of a GL command.
enum class FaceSelection : uint8_t { Front, Back, FrontAndBack };

constexpr std::optional<FaceSelection> ToFaceSelection(GLenum face) {
  switch (face) {
    case GL_FRONT: return FaceSelection::Front;
    case GL_BACK: return FaceSelection::Back;
    case GL_FRONT_AND_BACK: return FaceSelection::FrontAndBack;
    default: return std::nullopt;
  }
}

// A selection misses a face only when it names the opposite one, so FrontAndBack covers both.
constexpr bool Covers(FaceSelection selection, Face face) {
  return selection != (face == kFront ? FaceSelection::Back : FaceSelection::Front);
}

}  // namespace vek::context
