/*
 * Holds the IL programs that tests run, and the helpers that build, feed and compare them. An
 * ordinary case is only the middle of a program: IlCaseProgram puts it between code that fills r0
 * and code that copies r0 to the output of a stage, and NearlyEqual allows for the error of
 * approximated functions when the outcome is compared with the value in the table. The
 * double-precision cases are bare bodies with no expected values and with constants of their own,
 * where DoubleWords packs two doubles into one register.
 */
#include "support/il_cases.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "support/il_text.h"

namespace vek::test {
namespace {

// c0 = (1, 2, 3, 4), c1 = (-0.5, 0.25, -8, 2.5), c2 = (0, -1, 2, 0.5), c3 = (3, 0, 4, 0); c4 to c7 are a matrix.
// clang-format off
constexpr IlCase kCases[] = {
    // Operands.
    {"mov r0.xz, c0.wzyx", {4, 9, 2, 9}},
    {"mov r0, c1.-x0-1w:abs", {-0.5f, 0, -1, 2.5f}},
    {"mov r0, c0:invert:bias:x2", {-1, -3, -5, -7}},
    {"mov r0, -c2:sign", {0, 1, -1, -1}},
    {"mov r0, c0:divw", {0.25f, 0.5f, 0.75f, 4}},
    {"mov r0, c0.wzyx:divz", {2, 1.5f, 2, 1}},
    {"mov r0, -c1:sat", {0.5f, 0, 1, 0}},
    {"mov r0.01z_:x4, c0", {0, 1, 12, 9}},
    {"add r0:d8:sat, c0, c1", {0.0625f, 0.28125f, 0, 0.8125f}},
    {"mov r0, c0; mad r0, r0.wzyx, r0, -r0.y:abs", {2, 4, 4, 2}},
    {"def c9, 5, 6, 7, 8; defliteral l0, 1.5, 0, 0, 2.0; mul r0, c9, l0.xwxw", {7.5f, 12, 10.5f, 16}},
    {"mova a0.xy, c1.wx; mov r0.xy, c[a0.x+1]; mov r0.zw, -c[a0.y+1]", {3, 0, -3, -4}},
    {"mova(1) a0.x, c1.w; add r0, c[a0.x-3], c[a0.x+1]", {3, 2, 3, 5}},
    {"add r1.x, c1.x, -c1.y; mov a0.x, r1.x; mov r0, c[a0.x+2]", {-0.5f, 0.25f, -8, 2.5f}},

    // Component by component.
    {"abs r0, -c1", {0.5f, 0.25f, 8, 2.5f}},
    {"sub r0, c0, -c2", {1, 1, 5, 4.5f}},
    {"div r0, c1, c0", {-0.5f, 0.125f, -2.666667f, 0.625f}},
    {"mod r0, c1, c0.x1zy", {-0.5f, 0.25f, -2, 0.5f}},
    {"min r0.xy, c1, c2; max r0.zw, c1, c2", {-0.5f, -1, 2, 2.5f}},
    {"clamp r0, c1, c2.y, c0.y", {-0.5f, 0.25f, -1, 2}},
    {"clampcolor r0, c1", {0, 0.25f, 0, 1}},
    {"lrp r0, c1.y, c0, c3", {2.5f, 0.5f, 3.75f, 1}},
    {"flr r0, c1", {-1, 0, -8, 2}},
    {"ceil r0, c1", {0, 1, -8, 3}},
    {"frc r0, c1", {0.5f, 0.25f, 0, 0.5f}},
    {"trunc r0, -c1", {0, 0, 8, -2}},
    {"rnd r0, c1", {0, 0, -8, 3}},
    {"round_nearest r0.x, c1.w; round_neginf r0.y, c1.x; round_plusinf r0.z, c1.y; round_z r0.w, -c1", {2, -1, 1, -2}},
    {"sgn r0, c2", {0, -1, 1, 1}},
    {"reduce_pi r0, c0.1wwx:x2", {2, 1.716815f, 1.716815f, 2}},
    {"cmov r0, c3, c0", {1, 9, 3, 9}},
    {"invariant_mov r0.yw, -c1.wzyx", {9, 8, 9, 0.5f}},
    {"set(ne) r0, c0, c0.y", {1, 0, 1, 1}},
    {"set(eq) r0, c0, c0.y", {0, 1, 0, 0}},
    {"set(ge) r0, c0, c0.y", {0, 1, 1, 1}},
    {"set(gt) r0, c0, c0.y", {0, 0, 1, 1}},
    {"set(le) r0, c0, c0.y", {1, 1, 0, 0}},
    {"set(lt) r0, c0, c0.y", {1, 0, 0, 0}},
    {"cmp(ne) r0, c2, c0, -c0", {-1, 2, 3, 4}},
    {"cmp(eq) r0, c2, c0, -c0", {1, -2, -3, -4}},
    {"cmp(ge) r0, c2, c0, -c0", {1, -2, 3, 4}},
    {"cmp(gt) r0, c2, c0, -c0", {-1, -2, 3, 4}},
    {"cmp(le) r0, c2, c0, -c0", {1, 2, -3, -4}},
    {"cmp(lt) r0, c2, c0, -c0", {-1, 2, -3, -4}},
    {"cmp(0x43) r0, c2, c0, -c0", {-1, -2, 3, -4}},
    {"exp_vec r0.xy, c2; log_vec r0.z, c0.w; rsq_vec r0.w, c0", {1, 0.5f, 2, 0.5f}},
    {"sin_vec r0.xy, c0.xw; cos_vec r0.z, c1; sqrt_vec r0.w, c0", {0.841471f, -0.756802f, -0.1455f, 2}},

    // Of the w component.
    {"rcp r0.xz, c0; rsq r0.y, c1.y; sqrt r0.w, c0", {0.25f, 2, 0.25f, 2}},
    {"rcp r0.x, c3; rcp(1) r0.y, c3; log r0.z, c3; rsq(1) r0.w, c3", {FLT_MAX, 0, -FLT_MAX, 0}},
    {"exp r0.x, c0.z; log r0.y, c1.y; exp_e r0.z, c0.x; log_e r0.w, c0.y", {8, -2, 2.718282f, 0.693147f}},
    {"pow r0.xy, c0, c1; pow r0.zw, c3, c0", {32, 32, 0, 0}},
    {"sin r0.x, c1.z; cos r0.y, c0; tan r0.z, c0.x", {-0.989358f, -0.653644f, 1.557408f, 9}},
    {"asin r0.x, c1.x; acos r0.y, c1.x; asin r0.z, c0.x; acos r0.w, c1.y", {-0.523599f, 2.094395f, 1.570796f, 1.318116f}},
    {"atan r0.x, c1.y; atan r0.y, c1.z; atan r0.z, c0.x; atan r0.w, c3", {0.244979f, -1.446441f, 0.785398f, 0}},

    // Across components.
    {"dp2 r0.x, c0, c1; dp2add r0.y, c0, c2, c0; dp3 r0.z, c0, c1; dp4 r0.w, c0, c1.xyz1", {0, 1, -24, -20}},
    {"mov r0, c0; crs r0, r0, c2", {7, -2, -1, 4}},
    {"len r0.xy, c3; dist r0.z, c3.0zx0, c0.0000", {5, 5, 5, 9}},
    {"nrm r0, c3.xyz1", {0.6f, 0, 0.8f, 0.2f}},
    {"nrm(4) r0, c3.xyyz", {0.6f, 0, 0, 0.8f}},
    {"dst r0, c0, c1", {1, 0.5f, 3, 2.5f}},
    {"faceforward r0.xy, c0, c1, c0; faceforward r0.zw, c0, c0, c0", {1, 2, -3, -4}},
    {"reflect r0, c0, c0.0100", {1, -2, 3, 4}},
    {"reflect(1) r0, c0, c0.0y00", {4, -8, 12, 16}},
    {"exp_part r0, c1", {4, 0.5f, 5.656854f, 1}},
    {"log_part r0, c1", {1, 1.25f, 1.321928f, 1}},
    {"lit r0, c0.yzxy", {1, 2, 9, 1}},
    {"lit r0, c1", {1, 0, 0, 1}},
    {"sincos r0, c0.x", {0.540302f, 0.841471f, 9, 9}},
    {"sincos_series r0, c0.x, c2, c0", {-57.5f, 66, 9, 9}},
    {"mmul r0, c0, c4", {6, 9, 4, 20}},
    {"mmul(4) r0, c0, c4", {2, 9, 9, 9}},
    {"det r0.xw, c4", {22, 9, 9, 22}},
    {"transpose r1, c4; add r0, r1, r4", {3, 0, 1, 4}},

    // Integers.
    {"ftoi r1, c1; itof r0, -r1", {0, 0, 8, -2}},
    {"ftoi r1, c0; ftoi r2, c1; imad r1, r1, r2, r2:abs; itof r0, r1", {0, 0, -16, 10}},
    {"ftoi r1, c2; imax r2.x, r1.y, r1.z; imin r2.y, r1.y, r1.z; umin r2.z, r1.y, r1.z; umax r2.w, r1.y, r1.z; itof r0, r2", {2, -1, 2, -1}},
    {"defliteral l0, 12, 10, 0, 0; and r1.x, l0.x, l0.y; ior r1.y, l0.x, l0.y; ixor r1.z, l0.x, l0.y; inot r1.w, l0.x; itof r0, r1", {8, 14, 6, -13}},
    {"defliteral l0, -16, 2, 28, 0; ishl r1.x, l0.x, l0.y; ishr r1.y, l0.x, l0.y; ushr r1.z, l0.x, l0.z; inegate r1.w, l0.x; itof r0, r1", {-64, -4, 15, 16}},
    {"defliteral l0, -1, 2, 0, 0; imul_hi r1.x, l0.x, l0.y; umul_hi r1.y, l0.x, l0.y; umul r1.z, l0.x, l0.y; iadd r1.w, l0.x, l0.y; itof r0, r1", {-1, 1, -2, 1}},
    {"defliteral l0, 100, -1, 7, 5; defliteral l1, 7, 0x10000001, 1, 0; udiv r1, l0, l1; itof r0, r1", {14, 15, 7, -1}},
    {"defliteral l0, 100, -1, 7, 5; defliteral l1, 7, 1000, 1, 0; umod r1, l0, l1; itof r0, r1", {2, 295, 0, -1}},
    {"ftou r1, c0; utof r0, r1", {1, 2, 3, 4}},
    {"ftoi r1, c2; ige r2.x, r1.y, r1.x; ilt r2.y, r1.y, r1.x; uge r2.z, r1.y, r1.x; ult r2.w, r1.y, r1.x; itof r0, r2", {0, -1, -1, 0}},
    {"ftoi r1, c0; ieq r2.xy, r1, r1.x; ine r2.zw, r1, r1.z; cmov_logical r0, r2, c0, -c0", {1, -2, -3, 4}},
    {"eq r1.x, c0, c0; ne r1.y, c0, c0; ge r1.z, c1, c0; lt r1.w, c1, c0; and r0, r1, c0", {1, 0, 0, 4}},

    // Flow control. Each relation sees a smaller, an equal and a greater value.
#define RELATION_CASE(relation) \
    "mov r0.0000, r0; ifc(" relation ") c0.x, c0.y; mov r0.x, c0.1; endif; ifc(" relation ") c0.y, c0.y; mov r0.y, c0.1; endif;" \
    "ifc(" relation ") c0.z, c0.y; mov r0.z, c0.1; else; mov r0.w, c0.1; endif"
    {RELATION_CASE("ne"), {1, 0, 1, 0}},
    {RELATION_CASE("eq"), {0, 1, 0, 1}},
    {RELATION_CASE("ge"), {0, 1, 1, 0}},
    {RELATION_CASE("gt"), {0, 0, 1, 0}},
    {RELATION_CASE("le"), {1, 1, 0, 1}},
    {RELATION_CASE("lt"), {1, 0, 0, 1}},
#undef RELATION_CASE
    {"if_z c3.y; mov r0.x, c0; endif; if_nz c3.y; mov r0.y, c0; else; if_nz c3.x; mov r0.z, c0; endif; endif", {1, 9, 3, 9}},
    {"defb b0, 1; defb b1, 0; ifnz b0; mov r0.x, c0; endif; ifnz b1; mov r0.y, c0; else; mov r0.z, c0; endif", {1, 9, 3, 9}},
    {"def c9, 1, 2, 0, 0; ifc(lt) c9.x, -c9.y; mov r0.x, c0; else; mov r0.y, c0; endif", {9, 2, 9, 9}},
    {"def i0, 3, 1, 2, 0; def i1, 0, 0, 0, 0; loop i0; add r0, r0, c[loop+0]; endloop; loop i1; mov r0, c0; endloop", {11.5f, 12.25f, 6, 11.5f}},
    // Inside the inner loop "loop" is the inner counter: the copy taken in the outer loop keeps the outer one's read.
    {"def i0, 3, 0, 1, 0; def i1, 2, 5, 0, 0; loop i0; mov r1, c[loop+0]; loop i1; add r0, r0, r1; breakc(lt) r0.y, c3.x;"
     "endloop; breakc(gt) r0.z, c7.w; endloop", {11, 13, 15, 17}},
    {"def i0, 4, 0, 1, 0; mov r0.0000, r0; loop i0; add r0.x, r0, c0.1; continuec(eq) r0.x, c0.y; mov r0.y, c0.0; whileloop;"
     "add r0.y, r0, c0.1; if_nz c0.x; breakc(ge) r0.y, r0.x; endif; add r0.z, r0, c0.1; endloop; add r0.w, r0, r0.y; endloop", {4, 4, 5, 8}},
    {"mov r0, c0; whileloop; sub r0.w, r0, c0.1; break_z r0.w; mov r0.xy, r0.yx; continue_nz c0.x; mov r0, c1; endloop", {2, 1, 3, 0}},
    {"whileloop; add r0, r0, c0; if_z c0.x; break; else; break; endif; mov r0, c1; endloop", {10, 11, 12, 13}},
    {"defb b0, 1; call 1; callnz b0, 1; call_z c0.x, 2; call_nz c0.x, 2; endmain; func 1; add r0.x, r0, c0; ret; func 2; call 1; mov r0.y, r0.x; ret", {12, 12, 9, 9}},
    {"def i0, 4, 0, 1, 0; call 1; call 1; mov r0.w, c0; endmain; func 1; loop i0; loop i0; add r0.x, r0, c0; ifc(gt) r0.x, c0.z:x2; ret_nz c0.x; endif;"
     "endloop; mov r0.y, c0; endloop; mov r0.z, c0; ret", {11, 9, 9, 4}},
    {"call 1; endmain; func 1; if_nz c0.x; mov r0.x, c0; ret_z c0.x; mov r0.y, c0; ret_dyn; endif; mov r0.z, c0; ret", {1, 2, 9, 9}},
    {"switch c0.y; case c0.x; mov r0.x, c0; case c0.y; mov r0.y, c0; default; mov r0.z, c0; break; case c0.z; mov r0.w, c0; endswitch", {9, 2, 3, 9}},
    {"switch c0.w; case c0.x; mov r0.x, c0; default; mov r0.y, c0; break_z c0.x; case c0.z; mov r0.w, c0; endswitch", {9, 2, 9, 4}},
};
// clang-format on

}  // namespace

// Expected values build on r0 starting as nines. "mov r0.xz, c0.wzyx" gives {4, 9, 2, 9}: x takes
// w of c0, z takes y, and the unwritten y and w keep their 9. The 9 can also be an addend: "def
// i0, 3, 1, 2, 0" with "add r0, r0, c[loop+0]" runs three times from index 1 in steps of 2, so it
// adds c1, c3 and c5, and x becomes 9 - 0.5 + 3 + 0 = 11.5. Changing the initial value or
// kIlCaseConstants therefore means working the table out again.
std::span<const IlCase> IlCases() { return kCases; }

il::Program IlCaseProgram(const IlCase& ilCase, il::Stage stage) {
  // The body is appended as text, so the prelude has to end in a semicolon. It takes c8 for the
  // nines; a body that defines float constants of its own starts at c9.
  il::Program program = AssembleIl(std::string("vertex; def c8, 9, 9, 9, 9; mov r0, c8;") + ilCase.body);
  // The text says "vertex" for either stage, so the stage asked for has to be set once the text is
  // assembled.
  program.stage = stage;
  auto& code = program.instructions;
  // A body's own declarations, such as "def c9", come in the text after the prelude's mov, and
  // this brings them in front of it. The partition has to be stable: the remaining instructions
  // must keep their order, or the body would compute something else.
  std::stable_partition(code.begin(), code.end(), [](const auto& i) { return i.isDeclaration(); });
  // Main ends at EndMain if the body has subroutines, otherwise at the end of the list. In "call
  // 1; endmain; func 1; ...; ret" the copy must land between the call and endmain; appended after
  // the last ret, it would not be part of main. The search follows the partition because that
  // moves instructions about.
  const auto end =
      std::find_if(code.begin(), code.end(), [](const auto& i) { return i.opcode == il::Opcode::EndMain; });
  // The copy is added here and not in the text because its destination depends on the stage. It
  // takes all four components, so those that the body left alone are compared too.
  code.insert(end, {il::Opcode::Mov, 0, IlCaseOutput(stage), {il::Temp(0)}});
  return program;
}

// Keeps the bits and converts nothing, so a component read as a float means little: on a
// little-endian machine 1.0 becomes 0 in x and the bits 0x3FF00000, which read as 1.875, in y. A
// comparison with a tolerance does not suit such values.
Vec4 DoubleWords(double first, double second) { return std::bit_cast<Vec4>(std::array{first, second}); }

// A swizzle here moves pairs of channels, since a double fills two: c0.zwxy swaps the two doubles
// of c0. The case that adds 1 to 1e8 and takes 1e8 away again leaves 1 in its first half, where
// single precision would leave 0.
std::span<const char* const> DoubleIlCases() {
  static constexpr const char* kDoubleCases[] = {
      "dadd r0, c0, c1",
      "dadd r0, c0.zwxy, -c1",
      "dadd r0, c1:abs, -c4:abs",
      "dadd r0.zw, c0.xyxy, c0",
      "dadd r0.xz, c0, c1",
      "dmul r0, c0, c1",
      "dmul r0.xy, c4.zwzw, c4",
      "dmad r0, c1, c4, c0",
      "ddiv r0, c1, c0.zwzw",
      "ddiv r0, c1, c5",
      "dfrc r0, c1",
      "dfrc r0, c4",
      "dldexp r0, c1, c3",
      "f2d r0, c2",
      "f2d r0.zw, -c2.y",
      "d2f r0, c0",
      "d2f r0.yw, c4",
      "deq r0, c0, c0.xyxy",
      "dne r0, c0, c0.xyxy",
      "dge r0, c1, c1.zwxy",
      "dlt r0, c1, c1.zwxy",
      "dfrexp r0, c4.zwxy",
      // Each half reads its sources before the other writes.
      "mov r1, c0; dadd r1, r1.zwxy, r1; mov r0, r1",
      // In single precision 1e8 + 1 is 1e8.
      "dadd r1, c0, c0.zwzw; dadd r1, r1, -c0.xyxy; d2f r0, r1",
      "f2d r1, c2; dmul r1, r1, c4.xyxy; d2f r0, r1",
  };
  return kDoubleCases;
}

// The element's index is the constant's number. The values are chosen per operation: 0.1 has no
// exact binary form, so products with it round, while -2.5 and 0.375 are exact. As exponents for
// dldexp, the 3 in c3 turns -2.5 into -20 and the -2 turns 0.375 into 0.09375.
std::span<const Vec4> DoubleIlConstants() {
  // c2 holds floats and c3 integers.
  static const std::array<Vec4, 5> kConstants = {DoubleWords(1e8, 1),
                                                 DoubleWords(-2.5, 0.375),
                                                 {3.25f, 5, -0.75f, 6},
                                                 std::bit_cast<Vec4>(std::array{3, 0, -2, 0}),
                                                 DoubleWords(0.1, -7)};
  // The span points into the static array, which is filled on the first call and outlives it.
  return kConstants;
}

bool NearlyEqual(const Vec4& a, const Vec4& b) {
  return std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
    // The bound is absolute up to a magnitude of 1 and relative above it: 0.0001 around 0.25, but
    // 0.0016 around 16. Without the floor of 1, an expected 0 would admit no error at all. The
    // test for equality comes first because infinity minus infinity is NaN, which would fail the
    // second test. Taking the smaller magnitude keeps the bound finite when just one value is
    // infinite, so infinity does not match FLT_MAX. A NaN matches nothing, not even another NaN.
    return x == y || std::fabs(x - y) <= 1e-4f * std::max(1.0f, std::min(std::fabs(x), std::fabs(y)));
  });
}

}  // namespace vek::test
