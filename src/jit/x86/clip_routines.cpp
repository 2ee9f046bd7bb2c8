// The clipper's innermost steps as straight-line routines: plane intersections, attribute interpolation and the
// clip code of a new vertex.
#include <cstddef>

#include "jit/state.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit::x86 {
namespace {

constexpr int32_t Field(size_t offset) { return static_cast<int32_t>(offset); }

constexpr uint32_t kPlaneMask = kUsesEax | kUsesEbx | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2) | UsesXmm(3);

}  // namespace

uint32_t GenDepthPlaneRoutine(JitState& state, RoutineBuild& build, uint32_t plane) {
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
  Xmm t = zA;
  if (plane == 0) {
    JitEmit(e, Op::Addss, zA, wA);  // dA
    JitEmit(e, Op::Addss, zB, wB);  // dB
    JitEmit(e, Op::Movss, wA, zA);
    JitEmit(e, Op::Subps, zA, zB);
    JitEmit(e, Op::Divss, wA, zA);
    t = wA;
  } else {
    JitEmit(e, Op::Subss, zA, wA);  // dA
    JitEmit(e, Op::Subss, wB, zB);  // -dB
    JitEmit(e, Op::Addss, wB, zA);
    JitEmit(e, Op::Divss, zA, wB);
  }
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(PlaneParams, t))));
  JitEmit(e, Op::Movss, At(eax), t);
  return EndFixedRoutine(build, state);
}

/// Both endpoints' distances come from one packed multiply and add: lane 0 holds dA and lane 2 dB.
uint32_t GenGuardPlaneRoutine(JitState& state, RoutineBuild& build, uint32_t axis, uint32_t side) {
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
  JitEmit(e, side == 0 ? Op::Addps : Op::Subps, w, coord);
  JitEmit(e, Op::Movhlps, b, w);
  JitEmit(e, Op::Movss, coord, w);
  JitEmit(e, Op::Subss, w, b);
  JitEmit(e, Op::Divss, coord, w);
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(PlaneParams, t))));
  JitEmit(e, Op::Movss, At(eax), coord);
  return EndFixedRoutine(build, state);
}

/// The fraction is a signed word of 15 fraction bits, so 0x8000 and above would count as negative: they are
/// clamped to 0x7FFF, the nearest to 1.0 that it holds.
uint32_t GenColorLerpRoutine(JitState& state, RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2()) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEcx | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2) | UsesXmm(3) | UsesXmm(4);
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Xmm b{0}, a{1}, zero{2}, f{3}, high{4};
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovzxWord, eax, At(ebp, Field(offsetof(ColorLerpParams, fraction))));
  JitEmitDstImm(e, Op::MovRegImm, ecx, 0x7FFF);
  JitEmit(e, Op::Cmp, eax, ecx);
  JitEmitFull(e, Op::Cmov, eax, ecx, static_cast<uint32_t>(Cond::Above), 0);
  JitEmit(e, Op::MovdXmm, f, eax);
  JitEmit(e, Op::Pxor, zero, zero);
  JitEmit(e, Op::MovdXmm, b, At(ebp, Field(offsetof(ColorLerpParams, b))));
  JitEmit(e, Op::MovdXmm, a, At(ebp, Field(offsetof(ColorLerpParams, a))));
  JitEmitFull(e, Op::Pshuflw, f, f, 0, 0);
  JitEmit(e, Op::Punpcklbw, b, zero);
  JitEmit(e, Op::Punpcklbw, a, zero);
  JitEmit(e, Op::Psubw, b, a);
  JitEmit(e, Op::Movdqa, high, b);
  JitEmit(e, Op::Pmullw, b, f);
  JitEmit(e, Op::Pmulhw, high, f);
  JitEmit(e, Op::Punpcklwd, b, high);
  JitEmitDstImm(e, Op::PsradImm, b, 15);
  JitEmit(e, Op::Packssdw, b, b);
  JitEmit(e, Op::Paddw, b, a);
  JitEmit(e, Op::Packuswb, b, b);
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(ColorLerpParams, result))));
  JitEmit(e, Op::MovdXmm, At(eax), b);
  return EndFixedRoutine(build, state);
}

uint32_t GenVec4LerpRoutine(JitState& state, RoutineBuild& build) {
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

uint32_t GenClipCodeRoutine(JitState& state, RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2()) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEbx | kUsesEcx | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2) | UsesXmm(3) |
                  UsesXmm(4) | UsesXmm(5);
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Xmm xy{0}, scales{1}, w{2}, z{3}, flipped{5};
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(ClipCodeParams, position))));
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(ClipCodeParams, constants))));
  JitEmit(e, Op::Movups, xy, At(eax));
  JitEmit(e, Op::Movaps, scales, At(ebx, Field(offsetof(ClipCodeConstants, scales))));
  JitEmitFull(e, Op::Pshufd, w, xy, 0xFF, 0);
  JitEmitFull(e, Op::Pshufd, flipped, xy, 0x50, 0);
  JitEmitFull(e, Op::Pshufd, z, xy, 0xAA, 0);
  JitEmitFull(e, Op::Pshufd, xy, xy, 0x50, 0);
  JitEmit(e, Op::Mulps, xy, scales);
  JitEmit(e, Op::Xorps, flipped, At(ebx, Field(offsetof(ClipCodeConstants, signs))));
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(ClipCodeParams, code))));
  JitEmit(e, Op::Movmskps, eax, xy);
  JitEmit(e, Op::Movmskps, edx, flipped);
  JitEmitDstImm(e, Op::ShlImm, eax, 7);
  JitEmitFull(e, Op::Cmpss, z, w, 6, 0);  // not less or equal: z > w, or unordered
  JitEmit(e, Op::Movmskps, ecx, z);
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
