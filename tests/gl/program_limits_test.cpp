// The limits of ARB programs: a program over what the implementation takes fails to load and says where; one within
// that but past what the unit has loads, runs elsewhere, and says that it is not under the native limits.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

std::string Repeat(int count, const std::function<std::string(int)>& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line(i);
  return text;
}

GLint Query(GLenum target, GLenum pname) {
  GLint value = 0;
  GL_PROC(GetProgramivARB)(target, pname, &value);
  return value;
}

/// A program of one stage that uses `n` of one resource and as little as it can of the others.
struct Resource {
  const char* name;
  GLenum target;
  GLenum used, nativeUsed, limit, nativeLimit;
  std::function<std::string(int n)> program;
  /// What the load says when the program has one more than the limit.
  const char* refusal;
  /// The most that the language lets a program name: a limit at or past it cannot be passed.
  int mostNameable = 1 << 16;
};

/// `n` instructions in all, none of which the optimiser can fold into another.
std::string VertexInstructions(int n) {
  return "!!ARBvp1.0\nTEMP r;\nMOV r, vertex.color;\n" + Repeat(n - 2, [](int) { return "MAD r, r, r, r;\n"; }) +
         "MOV result.color, r;\nEND\n";
}

std::string FragmentAlu(int n) {
  return "!!ARBfp1.0\nTEMP r;\nMOV r, fragment.color;\n" + Repeat(n - 2, [](int) { return "MAD r, r, r, r;\n"; }) +
         "MOV result.color, r;\nEND\n";
}

/// As many lookups as the stage takes, in one level, and arithmetic for the rest.
std::string FragmentInstructions(int n) {
  const int lookups = std::min(n - 2, Query(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB));
  const int arithmetic = n - lookups;
  return "!!ARBfp1.0\nTEMP r, t;\nMOV r, fragment.color;\n" +
         Repeat(lookups, [](int) { return "TEX t, fragment.texcoord[0], texture[0], 2D;\n"; }) +
         Repeat(arithmetic - 2, [](int) { return "MAD r, r, r, r;\n"; }) + "ADD result.color, r, t;\nEND\n";
}

/// `n` lookups from the same coordinate, and one instruction more.
std::string FragmentTextures(int n) {
  return "!!ARBfp1.0\nTEMP r;\n" + Repeat(n, [](int) { return "TEX r, fragment.texcoord[0], texture[0], 2D;\n"; }) +
         "MOV result.color, r;\nEND\n";
}

/// Each lookup reads the one before it: `n` levels in all.
std::string FragmentIndirections(int n) {
  return "!!ARBfp1.0\nTEMP r;\nMOV r, fragment.texcoord[0];\n" +
         Repeat(n - 1, [](int) { return "TEX r, r, texture[0], 2D;\n"; }) + "MOV result.color, r;\nEND\n";
}

std::string Temporaries(const char* header, const char* input, int n) {
  return std::string(header) + Repeat(n, [](int i) { return "TEMP t" + std::to_string(i) + ";\n"; }) + "MOV t0, " +
         input + ";\n" +
         Repeat(n - 1, [](int i) { return "ADD t" + std::to_string(i + 1) + ", t" + std::to_string(i) + ", t0;\n"; }) +
         "MOV result.color, t" + std::to_string(n - 1) + ";\nEND\n";
}

/// An array of environment parameters and then one of local parameters, so that what passes the limit is the count
/// of parameters and not the size of one array.
std::string Parameters(const char* header, const char* position, int n) {
  const int environment = std::min(n - 1, 256), local = n - environment;
  const auto array = [](const char* name, const char* kind, int size) {
    return std::string("PARAM ") + name + "[" + std::to_string(size) + "] = { program." + kind + "[0.." +
           std::to_string(size - 1) + "] };\n";
  };
  return std::string(header) + array("e", "env", environment) + array("l", "local", local) + position +
         "ADD result.color, e[" + std::to_string(environment - 1) + "], l[" + std::to_string(local - 1) + "];\nEND\n";
}

std::string VertexAttributes(int n) {
  return "!!ARBvp1.0\nTEMP r;\nMOV r, vertex.attrib[0];\n" +
         Repeat(n - 1, [](int i) { return "ADD r, r, vertex.attrib[" + std::to_string(i + 1) + "];\n"; }) +
         "MOV result.position, r;\nEND\n";
}

constexpr const char* kFragmentInputs[] = {
    "fragment.color.primary", "fragment.color.secondary", "fragment.fogcoord",    "fragment.position",
    "fragment.texcoord[0]",   "fragment.texcoord[1]",     "fragment.texcoord[2]", "fragment.texcoord[3]",
    "fragment.texcoord[4]",   "fragment.texcoord[5]",     "fragment.texcoord[6]", "fragment.texcoord[7]"};

std::string FragmentAttributes(int n) {
  return "!!ARBfp1.0\nTEMP r;\nMOV r, " + std::string(kFragmentInputs[0]) + ";\n" +
         Repeat(n - 1, [](int i) { return "ADD r, r, " + std::string(kFragmentInputs[i + 1]) + ";\n"; }) +
         "MOV result.color, r;\nEND\n";
}

std::string AddressRegisters(int n) {
  return "!!ARBvp1.0\nPARAM p[2] = { program.local[0..1] };\n" +
         Repeat(n, [](int i) { return "ADDRESS a" + std::to_string(i) + ";\n"; }) +
         Repeat(n, [](int i) { return "ARL a" + std::to_string(i) + ".x, vertex.color.x;\n"; }) +
         "MOV result.color, p[a0.x];\nMOV result.position, vertex.position;\nEND\n";
}

constexpr const char* kVertex = "!!ARBvp1.0\n";
constexpr const char* kFragment = "!!ARBfp1.0\n";

#define LIMITS(NAME)                                                                    \
  GL_PROGRAM_##NAME##_ARB, GL_PROGRAM_NATIVE_##NAME##_ARB, GL_MAX_PROGRAM_##NAME##_ARB, \
      GL_MAX_PROGRAM_NATIVE_##NAME##_ARB

const Resource kResources[] = {
    {"vertex instructions", GL_VERTEX_PROGRAM_ARB, LIMITS(INSTRUCTIONS), VertexInstructions, "too many instructions"},
    {"vertex temporaries", GL_VERTEX_PROGRAM_ARB, LIMITS(TEMPORARIES),
     [](int n) { return Temporaries(kVertex, "vertex.color", n); }, "too many temporaries"},
    {"vertex parameters", GL_VERTEX_PROGRAM_ARB, LIMITS(PARAMETERS),
     [](int n) { return Parameters(kVertex, "MOV result.position, vertex.position;\n", n); },
     "too many program parameters", 256 + 512},
    {"vertex attributes", GL_VERTEX_PROGRAM_ARB, LIMITS(ATTRIBS), VertexAttributes, "too many vertex attributes", 16},
    {"vertex address registers", GL_VERTEX_PROGRAM_ARB, LIMITS(ADDRESS_REGISTERS), AddressRegisters,
     "too many address registers"},
    {"fragment instructions", GL_FRAGMENT_PROGRAM_ARB, LIMITS(INSTRUCTIONS), FragmentInstructions,
     "too many instructions"},
    {"fragment ALU instructions", GL_FRAGMENT_PROGRAM_ARB, LIMITS(ALU_INSTRUCTIONS), FragmentAlu,
     "too many ALU instructions"},
    {"fragment texture instructions", GL_FRAGMENT_PROGRAM_ARB, LIMITS(TEX_INSTRUCTIONS), FragmentTextures,
     "too many texture instructions"},
    {"fragment indirections", GL_FRAGMENT_PROGRAM_ARB, LIMITS(TEX_INDIRECTIONS), FragmentIndirections,
     "too many indirections"},
    {"fragment temporaries", GL_FRAGMENT_PROGRAM_ARB, LIMITS(TEMPORARIES),
     [](int n) { return Temporaries(kFragment, "fragment.color", n); }, "too many temporaries"},
    {"fragment parameters", GL_FRAGMENT_PROGRAM_ARB, LIMITS(PARAMETERS),
     [](int n) { return Parameters(kFragment, "", n); }, "too many program parameters", 256 + 512},
    {"fragment attributes", GL_FRAGMENT_PROGRAM_ARB, LIMITS(ATTRIBS), FragmentAttributes,
     "too many fragment attributes", std::size(kFragmentInputs)},
};
#undef LIMITS

struct Load {
  GLenum error;
  GLint position, underNativeLimits, used;
  std::string message;
};

Load LoadProgram(const Resource& resource, int n) {
  const std::string text = resource.program(n);
  GL_PROC(ProgramStringARB)
  (resource.target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  Load load{.error = glGetError()};
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &load.position);
  load.message = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
  GL_PROC(GetProgramivARB)(resource.target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &load.underNativeLimits);
  GL_PROC(GetProgramivARB)(resource.target, resource.used, &load.used);
  return load;
}

using ProgramLimits = GlTest;

/// A limit past this is as good as none: no program here reaches it.
constexpr int kLongestProgram = 4096;

// At each limit that GL reports the program loads; one more fails to load and says where it stopped.
TEST_F(ProgramLimits, AProgramPastALimitFailsToLoadAndOneAtItLoads) {
  for (const Resource& resource : kResources) {
    GL_PROC(BindProgramARB)(resource.target, 1 + static_cast<GLuint>(&resource - kResources));
    const GLint limit = Query(resource.target, resource.limit);
    ASSERT_GT(limit, 0) << resource.name;
    if (limit > kLongestProgram || limit > resource.mostNameable) continue;
    const Load at = LoadProgram(resource, limit);
    EXPECT_EQ(at.error, GLenum{GL_NO_ERROR}) << resource.name << " " << limit << ": " << at.message;
    EXPECT_EQ(at.position, -1) << resource.name;
    EXPECT_EQ(at.used, limit) << resource.name;
    if (limit == resource.mostNameable) continue;

    const Load past = LoadProgram(resource, limit + 1);
    EXPECT_EQ(past.error, GLenum{GL_INVALID_OPERATION}) << resource.name << " " << limit + 1;
    EXPECT_GT(past.position, 0) << resource.name;
    EXPECT_NE(past.message.find(resource.refusal), std::string::npos) << resource.name << ": " << past.message;
    EXPECT_EQ(past.used, limit) << resource.name << ": the program at the limit stays";
  }
}

// The unit's own figures are below GL's for instruction counts and lookups: a program of each that the unit cannot
// hold loads, and answers that it is not under the native limits. (A fragment program cannot pass the unit's count of
// all instructions without passing its count of one kind.)
TEST_F(ProgramLimits, AProgramPastTheUnitsLimitLoadsAndIsNotUnderTheNativeLimits) {
  const char* kNatively[] = {"vertex instructions", "fragment ALU instructions", "fragment texture instructions",
                             "fragment indirections"};
  for (const Resource& resource : kResources) {
    if (std::ranges::find(kNatively, std::string_view(resource.name)) == std::end(kNatively)) continue;
    const GLint limit = Query(resource.target, resource.limit), native = Query(resource.target, resource.nativeLimit);
    if (native >= limit || native >= kLongestProgram) continue;
    const Load load = LoadProgram(resource, native + 1);
    EXPECT_EQ(load.error, GLenum{GL_NO_ERROR}) << resource.name << " " << native + 1 << ": " << load.message;
    EXPECT_EQ(load.position, -1) << resource.name;
    EXPECT_EQ(load.underNativeLimits, GL_FALSE) << resource.name << " " << native + 1;
    EXPECT_GT(Query(resource.target, resource.nativeUsed), native) << resource.name;
  }
}

}  // namespace
}  // namespace vek::test
