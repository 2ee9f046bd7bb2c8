// What stands between glBeginFragmentShaderVEK and its end. An enum that is not in its table counts as the first there.

#include "context/state/enum_table.h"
#include "gl/api/assembly_entries.h"
#include "gl/api/entry_frame.h"
#include "gl/state/state_record.h"
#include "program/assembly/extension_shaders.h"

namespace vek::gl {
namespace {

using namespace program::fragment_shader;

// The order of a table matters, since its first entry is also the fallback for enums it does not
// hold. A new entry must not be put in front of the present one.
constexpr auto kSwizzles = context::MakeEnumTable<Swizzle>(GL_SWIZZLE_STR_VEK, GL_SWIZZLE_STQ_VEK,
                                                           GL_SWIZZLE_STR_DR_VEK, GL_SWIZZLE_STQ_DQ_VEK);
constexpr auto kSources = context::MakeEnumTable<Source>(
    GL_REG_0_VEK, GL_REG_1_VEK, GL_REG_2_VEK, GL_REG_3_VEK, GL_REG_4_VEK, GL_REG_5_VEK, GL_CON_0_VEK, GL_CON_1_VEK,
    GL_CON_2_VEK, GL_CON_3_VEK, GL_CON_4_VEK, GL_CON_5_VEK, GL_CON_6_VEK, GL_CON_7_VEK, GL_ZERO, GL_ONE,
    GL_PRIMARY_COLOR, GL_SECONDARY_INTERPOLATOR_VEK);
constexpr auto kReplicates = context::MakeEnumTable<Replicate>(GL_NONE, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
// With GL_NONE in front, a modifier that combines two scale bits matches no entry and means no
// scaling.
constexpr auto kScales = context::MakeEnumTable<Scale>(GL_NONE, GL_2X_BIT_VEK, GL_4X_BIT_VEK, GL_8X_BIT_VEK,
                                                       GL_HALF_BIT_VEK, GL_QUARTER_BIT_VEK, GL_EIGHTH_BIT_VEK);
constexpr auto kOperations =
    context::MakeEnumTable<Operation>(GL_MOV_VEK, GL_ADD_VEK, GL_MUL_VEK, GL_SUB_VEK, GL_DOT3_VEK, GL_DOT4_VEK,
                                      GL_MAD_VEK, GL_LERP_VEK, GL_CND_VEK, GL_CND0_VEK, GL_DOT2_ADD_VEK);

// The subtraction is unsigned, so a value below `first` wraps to a huge number and one comparison
// checks both ends. With a count of 6, first + 3 gives 3, while first - 1 and first + 6 both give
// 0.
int IndexOrZero(GLenum value, GLenum first, unsigned count) {
  return value - first < count ? static_cast<int>(value - first) : 0;
}
int RegisterOf(GLenum value) { return IndexOrZero(value, GL_REG_0_VEK, kRegisterCount); }

// The number of arguments limits the operations that can come out, and an unsuitable one is
// replaced instead of refused. One argument gives Mov whatever was asked; with two, GL_MOV_VEK or
// GL_MAD_VEK turns into Add; with three, everything below Mad turns into Mad. This relies on the
// enumerators being ordered by their argument count.
Operation OperationOf(GLenum op, size_t argumentCount) {
  using enum Operation;
  const Operation operation = kOperations.code(op);
  if (argumentCount == 2) return operation >= Add && operation < Mad ? operation : Add;
  return argumentCount == 1 ? Mov : std::max(operation, Mad);
}

/// `arguments` holds a source, a replication and the modifier bits for each.
ArithmeticOp MakeOp(GLenum op, GLuint destination, GLuint mask, GLuint modifier, std::span<const GLuint> arguments) {
  // Three words describe one argument, so six words mean two arguments. The saturate bit is
  // removed before the scale is looked up, because the combined value is not in the table:
  // GL_2X_BIT_VEK with GL_SATURATE_BIT_VEK gives the 2X scale and `saturate` set.
  ArithmeticOp made = {.operation = OperationOf(op, arguments.size() / 3),
                       .destination = RegisterOf(destination),
                       .mask = mask & (GL_RED_BIT_VEK | GL_GREEN_BIT_VEK | GL_BLUE_BIT_VEK),
                       .scale = kScales.code(modifier & ~GL_SATURATE_BIT_VEK),
                       .saturate = (modifier & GL_SATURATE_BIT_VEK) != 0,
                       .arguments = {}};
  // The length has to be a multiple of three, as `subspan(3)` on a shorter rest is undefined.
  for (; !arguments.empty(); arguments = arguments.subspan(3)) {
    const auto has = [&](GLuint bit) { return (arguments[2] & bit) != 0; };
    made.arguments.push_back({kSources.code(arguments[0]), kReplicates.code(arguments[1]), has(GL_COMP_BIT_VEK),
                              has(GL_BIAS_BIT_VEK), has(GL_2X_BIT_VEK), has(GL_NEGATE_BIT_VEK)});
  }
  return made;
}

// Handed out by reference, so that the operations extend the definition in place. It is empty
// while no shader is open, and callers test that before they use it.
std::optional<Definition>& OpenShader(GLStateRecord& state) {
  return state.programs().extensionShaders->openFragmentShader;
}

template <bool Samples>
void TextureOpCore(GLStateRecord& state, GLuint destination, GLuint source, GLenum swizzle) {
  // Coordinates share one numbering: registers come first and texture coordinate sets follow, so
  // GL_TEXTURE2 gives kRegisterCount + 2 and GL_REG_1_VEK gives 1. A source below GL_TEXTURE0
  // wraps to a large value and is taken for a register.
  const GLenum set = source - GL_TEXTURE0;
  const int coordinates =
      set < context::kMaxTextureCoordUnits ? kRegisterCount + static_cast<int>(set) : RegisterOf(source);
  auto& shader = OpenShader(state);
  // An operation outside an open shader and one that the definition refuses end in the same error.
  // The test for an open shader has to come first, since the second reads through it.
  if (!shader || !shader->addTextureOp({Samples, RegisterOf(destination), coordinates, kSwizzles.code(swizzle)}))
    RecordGLError(state, GL_INVALID_OPERATION);
}

template <class... Words>
void ColorOpCore(GLStateRecord& state, GLenum op, GLuint destination, GLuint mask, GLuint modifier,
                 Words... arguments) {
  auto& shader = OpenShader(state);
  // The temporary array lives until the end of the full expression, and MakeOp copies what it
  // needs, so the span does not outlive its words.
  if (!shader || !shader->addColorOp(MakeOp(op, destination, mask, modifier, std::array{arguments...})))
    RecordGLError(state, GL_INVALID_OPERATION);
}

template <class... Words>
void AlphaOpCore(GLStateRecord& state, GLenum op, GLuint destination, GLuint modifier, Words... arguments) {
  auto& shader = OpenShader(state);
  // Alpha commands have no colour mask to pass on, so the operation gets a mask of 0.
  if (!shader || !shader->addAlphaOp(MakeOp(op, destination, 0, modifier, std::array{arguments...})))
    RecordGLError(state, GL_INVALID_OPERATION);
}

void SetFragmentShaderConstantVEKCore(GLStateRecord& state, GLuint constant, const GLfloat* value) {
  const int index = IndexOrZero(constant, GL_CON_0_VEK, program::kFragmentShaderConstantCount);
  // An open shader takes the constant into its own definition. Otherwise the value goes to the
  // environment parameters of the extension's fragment stage, one vector at the same index.
  if (auto& shader = OpenShader(state)) {
    shader->constants[index] = LoadVec4(value);
  } else {
    program::SetProgramEnvParams(state.programs(), program::ProgramStage::Fragment, program::ProgramSource::Extension,
                                 index, 1, value);
  }
}

}  // namespace

void InstallFragmentShaderOpEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  using U = GLuint;
  AddCommand<PassTexCoordVEK, TextureOpCore<false>>(templates);
  AddCommand<SampleMapVEK, TextureOpCore<true>>(templates);
  // The length of the list carries the argument count: three words make one argument, six make two
  // and nine make three.
  AddCommand<ColorFragmentOp1VEK, ColorOpCore<U, U, U>>(templates);
  AddCommand<ColorFragmentOp2VEK, ColorOpCore<U, U, U, U, U, U>>(templates);
  AddCommand<ColorFragmentOp3VEK, ColorOpCore<U, U, U, U, U, U, U, U, U>>(templates);
  AddCommand<AlphaFragmentOp1VEK, AlphaOpCore<U, U, U>>(templates);
  AddCommand<AlphaFragmentOp2VEK, AlphaOpCore<U, U, U, U, U, U>>(templates);
  AddCommand<AlphaFragmentOp3VEK, AlphaOpCore<U, U, U, U, U, U, U, U, U>>(templates);
  AddCommand<SetFragmentShaderConstantVEK, SetFragmentShaderConstantVEKCore>(templates);
}

}  // namespace vek::gl
