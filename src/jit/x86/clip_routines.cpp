// The clipper's innermost steps as straight-line routines: plane intersections, attribute interpolation and the
// clip code of a new vertex.
#include <bit>
#include <cstddef>
#include <utility>

#include "jit/state.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit::x86 {
namespace {

constexpr int32_t Field(size_t offset) { return static_cast<int32_t>(offset); }

constexpr uint32_t kPlaneMask = kUsesEax | kUsesEbx | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2) | UsesXmm(3);

}  // namespace

/// Each distance and the parameter are formed in the order that the clipper's own functions use, so that the two
/// give the same bits, a NaN's payload included.
JitCodePlace GenDepthPlaneRoutine(JitState& state, RoutineBuild& build, uint32_t plane) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2() || plane > 1) return kNoRoutine;
  build.regMask = kPlaneMask;
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Xmm zA{0}, wA{1}, zB{2}, wB{3};
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(PlaneParams, a))));
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(PlaneParams, b))));
  JitEmit(e, Op::Movss, zA, At(eax, 8));
  JitEmit(e, Op::Movss, wA, At(eax, 12));
  JitEmit(e, Op::Movss, zB, At(ebx, 8));
  JitEmit(e, Op::Movss, wB, At(ebx, 12));
  const Op distance = plane == 0 ? Op::Addss : Op::Subss;  // z + w, z - w
  JitEmit(e, distance, zA, wA);                            // dA
  JitEmit(e, distance, zB, wB);                            // dB
  JitEmit(e, Op::Movss, wA, zA);
  JitEmit(e, Op::Subss, wA, zB);  // dA - dB
  JitEmit(e, Op::Divss, zA, wA);
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(PlaneParams, t))));
  JitEmit(e, Op::Movss, At(eax), zA);
  return EndFixedRoutine(build, state);
}

/// Both endpoints' distances come from one packed multiply and add or subtract: lane 0 holds dA and lane 2 dB. A
/// minimum side adds its product to the coordinate, a maximum side subtracts the coordinate from it.
JitCodePlace GenGuardPlaneRoutine(JitState& state, RoutineBuild& build, uint32_t axis, uint32_t side) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2() || (axis != 1 && axis != 2) || side > 1) return kNoRoutine;
  build.regMask = kPlaneMask;
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Xmm coord{0}, b{1}, w{2}, factor{3};
  const uint32_t plane = 2 * axis + side;  // 2..5
  constexpr uint32_t kBroadcast[] = {0x00, 0x55, 0xAA, 0xFF};
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(PlaneParams, a))));
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(PlaneParams, b))));
  JitEmit(e, Op::Movups, w, At(eax));
  JitEmit(e, Op::Movups, b, At(ebx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(PlaneParams, factors))));
  JitEmitFull(e, Op::Pshufd, factor, At(eax), kBroadcast[plane - 2], 0);
  JitEmit(e, Op::Movaps, coord, w);
  JitEmitFull(e, Op::Shufps, w, b, 0xFF, 0);
  if (axis == 1)
    JitEmit(e, Op::Movlhps, coord, b);
  else
    JitEmitFull(e, Op::Shufps, coord, b, 0x55, 0);
  JitEmit(e, Op::Mulps, w, factor);
  // The distances end in `d`; `spare` takes dA for the division.
  const Xmm d = side == 0 ? coord : w, spare = side == 0 ? w : coord;
  if (side == 0)
    JitEmit(e, Op::Addps, coord, w);
  else
    JitEmit(e, Op::Subps, w, coord);
  JitEmit(e, Op::Movhlps, b, d);
  JitEmit(e, Op::Movss, spare, d);
  JitEmit(e, Op::Subss, d, b);
  JitEmit(e, Op::Divss, spare, d);
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(PlaneParams, t))));
  JitEmit(e, Op::Movss, At(eax), spare);
  return EndFixedRoutine(build, state);
}

/// A four-float constant in every lane, through EAX.
void BroadcastConstant(JitEmitter& e, Xmm into, float value) {
  JitEmitDstImm(e, Op::MovRegImm, eax, std::bit_cast<uint32_t>(value));
  JitEmit(e, Op::MovdXmm, into, eax);
  JitEmitFull(e, Op::Pshufd, into, into, 0, 0);
}

/// Each byte as a fraction of 255, lerped, scaled back, clamped to 0..255 (a NaN to 0) and rounded: the clipper's own
/// lerp, bit for bit.
JitCodePlace GenColorLerpRoutine(JitState& state, RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2()) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2) | UsesXmm(3) | UsesXmm(4) | UsesXmm(5);
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Xmm b{0}, a{1}, zero{2}, t{3}, scale{4}, half{5};
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::Pxor, zero, zero);
  BroadcastConstant(e, half, 0.5f);
  BroadcastConstant(e, scale, 255.0f);
  for (const auto& [into, field] : {std::pair(b, offsetof(ColorLerpParams, b)), {a, offsetof(ColorLerpParams, a)}}) {
    JitEmit(e, Op::MovdXmm, into, At(ebp, Field(field)));
    JitEmit(e, Op::Punpcklbw, into, zero);
    JitEmit(e, Op::Punpcklwd, into, zero);
    JitEmit(e, Op::Cvtdq2ps, into, into);
    JitEmit(e, Op::Divps, into, scale);
  }
  JitEmit(e, Op::Movss, t, At(ebp, Field(offsetof(ColorLerpParams, t))));
  JitEmitFull(e, Op::Shufps, t, t, 0, 0);
  JitEmit(e, Op::Subps, b, a);
  JitEmit(e, Op::Mulps, b, t);
  JitEmit(e, Op::Addps, a, b);
  JitEmit(e, Op::Mulps, a, scale);
  JitEmit(e, Op::Addps, a, half);
  JitEmit(e, Op::Maxps, a, zero);  // the second operand where either is a NaN
  JitEmit(e, Op::Minps, a, scale);
  JitEmit(e, Op::Cvttps2dq, a, a);
  JitEmit(e, Op::Packssdw, a, a);
  JitEmit(e, Op::Packuswb, a, a);
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(ColorLerpParams, result))));
  JitEmit(e, Op::MovdXmm, At(eax), a);
  return EndFixedRoutine(build, state);
}

JitCodePlace GenVec4LerpRoutine(JitState& state, RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (!(e.isa & kIsaSse)) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEbx | kUsesEcx | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2);
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Xmm a{0}, b{1}, t{2};
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(Vec4LerpParams, a))));
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(Vec4LerpParams, b))));
  JitEmit(e, Op::MovLoad, Ptr(ecx), At(ebp, Field(offsetof(Vec4LerpParams, result))));
  JitEmit(e, Op::Movups, a, At(eax));
  JitEmit(e, Op::Movups, b, At(ebx));
  JitEmit(e, Op::Movss, t, At(ebp, Field(offsetof(Vec4LerpParams, t))));
  JitEmitFull(e, Op::Shufps, t, t, 0, 0);
  JitEmit(e, Op::Subps, b, a);
  JitEmit(e, Op::Mulps, b, t);
  JitEmit(e, Op::Addps, a, b);
  JitEmit(e, Op::Movups, At(ecx), a);
  return EndFixedRoutine(build, state);
}

/// Every bit is a strict compare with w, false for a NaN: (-x, x, -y, y) against w for the sides, the guard products
/// against w for the guard band, and z against w for the far plane.
JitCodePlace GenClipCodeRoutine(JitState& state, RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2()) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEbx | kUsesEcx | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2) | UsesXmm(3) |
                  UsesXmm(4) | UsesXmm(5);
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Xmm xy{0}, sides{1}, w{2}, z{3}, guard{4}, flipped{5};
  constexpr uint32_t kLess = 1;  // a < b, false when unordered
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(ClipCodeParams, position))));
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(ClipCodeParams, constants))));
  JitEmit(e, Op::Movups, xy, At(eax));
  JitEmitFull(e, Op::Pshufd, w, xy, 0xFF, 0);
  JitEmitFull(e, Op::Pshufd, flipped, xy, 0x50, 0);
  JitEmitFull(e, Op::Pshufd, z, xy, 0xAA, 0);
  JitEmitFull(e, Op::Pshufd, xy, xy, 0x50, 0);
  JitEmit(e, Op::Mulps, xy, At(ebx, Field(offsetof(ClipCodeConstants, guard))));
  JitEmit(e, Op::Xorps, flipped, At(ebx, Field(offsetof(ClipCodeConstants, signs))));
  JitEmit(e, Op::Movaps, guard, w);
  JitEmitFull(e, Op::Cmpps, guard, xy, kLess, 0);
  JitEmit(e, Op::Movaps, sides, w);
  JitEmitFull(e, Op::Cmpps, sides, flipped, kLess, 0);
  JitEmitFull(e, Op::Cmpss, w, z, kLess, 0);
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(ClipCodeParams, code))));
  JitEmit(e, Op::Movmskps, eax, guard);
  JitEmit(e, Op::Movmskps, edx, sides);
  JitEmitDstImm(e, Op::ShlImm, eax, 7);
  JitEmit(e, Op::Movmskps, ecx, w);
  JitEmitDstImm(e, Op::AndImm, ecx, 1);
  JitEmitDstImm(e, Op::ShlImm, ecx, 5);
  JitEmit(e, Op::Or, edx, ecx);
  JitEmitDstImm(e, Op::ShlImm, edx, 1);
  JitEmit(e, Op::Or, eax, At(ebx));
  JitEmit(e, Op::Or, eax, edx);
  JitEmit(e, Op::MovLoad, At(ebx), eax);
  return EndFixedRoutine(build, state);
}

}  // namespace vek::jit::x86
