/*
 * Builds the programs of the driver's own drawing and hands them out from a cache. A fragment
 * program is put together from pieces of assembly text, or comes from a writer function as text or
 * IL. load() compiles it, creates the hardware program and fills a constant array with initial
 * values; LoadedProgram::bind() later overwrites the parameters' registers and binds both. The
 * fetch program needs the vertex program first, for the input register that it loads.
 */
#include "gl/meta/meta_programs.h"

#include <algorithm>

#include "base/bits.h"
#include "context/context_links.h"
#include "device/state/render_state.h"
#include "shader/compile.h"

namespace vek::gl {

using device::HwStage;
using shader::CompiledProgram;
using shader::ProgramStatus;
using shader::ProgramType;

namespace {

// drawQuad() fills the six locals in this order from its placement array. SWZ splits the one input
// into a position and a box coordinate, each completed with 0 and 1.
constexpr std::string_view kVertexText = R"(!!ARBvp1.0
TEMP corner, box;
SWZ corner, vertex.attrib[0], x, y, 0, 1;
SWZ box, vertex.attrib[0], z, w, 0, 1;
MAD result.position, corner, program.local[0], program.local[1];
MAD result.texcoord[0], box, program.local[2], program.local[3];
MAD result.texcoord[1], box, program.local[4], program.local[5];
END)";

constexpr std::string_view kFragmentHead = R"(!!ARBfp1.0
OPTION VEK_draw_buffers;
PARAM p0 = program.local[0];
PARAM p1 = program.local[1];
TEMP texel, other, at;
)";

constexpr std::string_view kSample = "TEX texel, fragment.texcoord[0], texture[0], 2D;\n";
constexpr std::string_view kSampleVolume = "TEX texel, fragment.texcoord[0], texture[0], 3D;\n";
// The swizzles pair the offsets as (x, y), (z, y), (z, w) and (x, w). With p0 = (-a, -b, a, b)
// that is a box around the coordinate, each texel weighing 0.25.
constexpr std::string_view kSampleFour = R"(ADD at, fragment.texcoord[0], p0.xyxy;
TEX texel, at, texture[0], 2D;
ADD at, fragment.texcoord[0], p0.zyzy;
TEX other, at, texture[0], 2D;
ADD texel, texel, other;
ADD at, fragment.texcoord[0], p0.zwzw;
TEX other, at, texture[0], 2D;
ADD texel, texel, other;
ADD at, fragment.texcoord[0], p0.xwxw;
TEX other, at, texture[0], 2D;
ADD texel, texel, other;
MUL texel, texel, 0.25;
)";

// With 256 entries and an 8-bit index, red 128/255 reaches 128.5 texels along, which is inside
// entry 128; 255 lands on the far edge, where clamping picks entry 255.
constexpr std::string_view kLookUp = "TEX texel, texel, texture[1], 2D;\n";
// KIL drops a fragment when a component is below 0, so a red of exactly 0.5 is still drawn.
constexpr std::string_view kKillClearBits = "SUB other, texel.x, 0.5;\nKIL other;\n";
// Half of a texel centre's x has the fraction 0.25 in an even column and 0.75 in an odd one.
constexpr std::string_view kKillEven =
    "MUL at, fragment.texcoord[0].x, p0.x;\nFRC at, at;\nSUB at, at, 0.5;\nKIL at;\n";
// With a width of 8, p0.x is 4: column 2 has its centre at 2.5 / 8, which gives 1.25, then 0.5 -
// 0.25 = 0.25, and stays; column 3 gives 1.75, then -0.25, and is dropped.
constexpr std::string_view kKillOdd = "MUL at, fragment.texcoord[0].x, p0.x;\nFRC at, at;\nSUB at, 0.5, at;\nKIL at;\n";
constexpr std::string_view kWriteDepth = "MOV result.depth.z, texel.z;\n";
constexpr std::string_view kWriteStencil = "MOV result.tesk_stencil, texel.w;\n";
constexpr std::string_view kWriteBoth = "MOV result.tesk_stencil, texel.w;\nMOV result.depth.z, texel.z;\n";
constexpr std::string_view kWeighSecond = "TEX other, fragment.texcoord[1], texture[1], 2D;\nMUL other, other, p1;\n";

// All of p0 is the step, so its y has to be 0 for the three texels to share a row.
constexpr std::string_view kGatherAround = R"(SUB at, fragment.texcoord[0], p0;
TEX other, at, texture[0], 2D;
MOV texel.x, other.x;
TEX other, fragment.texcoord[0], texture[0], 2D;
MOV texel.y, other.x;
ADD at, fragment.texcoord[0], p0;
TEX other, at, texture[0], 2D;
MOV texel.z, other.x;
MOV texel.w, 1;
)";
// Adding a half before dividing keeps the quotient off whole numbers, where rounding could move it either way.
constexpr std::string_view kSampleRetiled = R"(FLR at, fragment.texcoord[1];
MAD at.x, at.y, p0.x, at.x;
ADD at.x, at.x, p0.y;
ADD at.y, at.x, 0.5;
MUL at.y, at.y, p0.z;
FLR at.y, at.y;
MAD at.x, at.y, -p0.w, at.x;
ADD at, at, 0.5;
MUL at, at, p1;
TEX texel, at, texture[0], 2D;
)";

constexpr std::string_view kTexelOut = "MOV result.color, texel;\n";
constexpr std::string_view kConstantOut = "MOV result.color, p0;\n";

struct FragmentText {
  MetaProgram program;
  std::string_view input;
  std::string_view work;
  /// Left out when no colour is wanted.
  std::string_view colorOutput;
};

// The kill pieces are named after the columns they drop, so OddColumns takes kKillEven.
constexpr FragmentText kFragmentTexts[] = {
    {MetaProgram::Copy, kSample, {}, kTexelOut},
    {MetaProgram::CopyVolumeSlice, kSampleVolume, {}, kTexelOut},
    {MetaProgram::CopyOpaque, kSample, {}, "SWZ result.color, texel, r, g, b, 1;\n"},
    {MetaProgram::Constant, {}, {}, kConstantOut},
    {MetaProgram::ScaleAndBias, kSample, {}, "MAD result.color, texel, p0, p1;\n"},
    {MetaProgram::Average, kSampleFour, {}, kTexelOut},
    {MetaProgram::Palette, kSample, kLookUp, kTexelOut},
    {MetaProgram::Bitmap, kSample, kKillClearBits, kConstantOut},
    {MetaProgram::OddColumns, kSample, kKillEven, kTexelOut},
    {MetaProgram::EvenColumns, kSample, kKillOdd, kTexelOut},
    {MetaProgram::Depth, kSample, kWriteDepth, kConstantOut},
    {MetaProgram::Stencil, kSample, kWriteStencil, kConstantOut},
    {MetaProgram::DepthStencil, kSample, kWriteBoth, kConstantOut},
    {MetaProgram::StencilAsBlue, kSample, {}, "SWZ result.color, texel, 0, 0, a, 0;\n"},
    {MetaProgram::WeightedSum, kSample, kWeighSecond, "MAD result.color, texel, p0, other;\n"},
    {MetaProgram::Red, kSample, {}, "SWZ result.color, texel, r, 0, 0, 1;\n"},
    {MetaProgram::Green, kSample, {}, "SWZ result.color, texel, 0, g, 0, 1;\n"},
    {MetaProgram::Blue, kSample, {}, "SWZ result.color, texel, 0, 0, b, 1;\n"},
    {MetaProgram::GatherRgb, kGatherAround, {}, kTexelOut},
    {MetaProgram::GatherBgr, kGatherAround, {}, "SWZ result.color, texel, b, g, r, a;\n"},
    {MetaProgram::Retile, kSampleRetiled, {}, kTexelOut},
};
// AssembleFragmentText() dereferences its search result unchecked, so each program needs a row;
// one added without a row stops the build here.
static_assert(std::size(kFragmentTexts) == kMetaProgramCount);

// Without colour, Depth keeps just its depth write, but Copy, which has no work piece, keeps its
// colour output.
std::string AssembleFragmentText(MetaProgram program, bool writesColor) {
  const FragmentText& pieces = *std::ranges::find(kFragmentTexts, program, &FragmentText::program);
  std::string text(kFragmentHead);
  text.append(pieces.input).append(pieces.work);
  // A program must write something.
  if (writesColor || pieces.work.empty()) text.append(pieces.colorOutput);
  return text.append("END");
}

shader::CompileRequest RequestFor(HwStage stage, const MetaSource& source) {
  if (const auto* tokens = std::get_if<std::vector<uint32_t>>(&source))
    return {.type = ProgramType::IlFragment, .tokens = *tokens};
  return {.type = stage == HwStage::Vertex ? ProgramType::ArbVertex : ProgramType::ArbFragment,
          .text = std::get<std::string>(source)};
}

/// The registers as the program needs them, before any parameter is set.
std::vector<Vec4> InitialConstants(const CompiledProgram& compiled, uint32_t count) {
  // Covers the hardware program's own count and the highest register named: a count of 2 with
  // register 4 gives 5. One is the minimum, as an IL program's parameter is written to slot 0.
  std::vector<Vec4> values(std::max<size_t>({1, count, static_cast<size_t>(compiled.highestConstantRegister + 1)}));
  for (const shader::ConstantRecord& constant : compiled.constants) values.at(constant.slot) = constant.value;
  for (const shader::ScalarConstantRecord& scalar : compiled.scalarConstants)
    values.at(scalar.slot)[scalar.component] = scalar.value;
  return values;
}

}  // namespace

// Parameters beyond the end of the span are not written and keep the value of an earlier bind,
// since the constant array lives as long as the program. Callers should pass each one that the
// program reads.
void LoadedProgram::bind(device::HwContext& hw, std::span<const Vec4> parameters) const {
  for (const Parameter& parameter : parameters_)
    if (parameter.index < parameters.size())
      constants_->write(hw, parameter.slot, parameters.subspan(parameter.index, 1));
  device::HwRenderState& state = hw.state();
  const HwStage stage = code_->stage();
  if (state.program(stage) != code_.get()) state.bindProgram(stage, code_.get());
  if (state.constants(stage) != constants_.get()) state.bindConstants(stage, constants_.get());
}

bool MetaProgramCache::load(LoadedProgram& loaded, HwStage stage, const MetaSource& source, uint32_t colorSlots) {
  shader::ProgramCompileRecord record;
  record.internalBindings = true;
  // The assembled texts write one colour, result.color, and each wanted slot takes it: a mask of 5
  // feeds slots 0 and 2.
  for (const unsigned slot : SetBits(colorSlots)) record.colorSources.at(slot) = 0;
  const CompiledProgram compiled = shader::CompileProgramObject(*context_.compile, record, RequestFor(stage, source));
  if (compiled.status != ProgramStatus::Compiled && compiled.status != ProgramStatus::SoftwareVertexPath) return false;

  device::HwContext& hw = *context_.hw;
  // Nothing after the check below returns false, so a set code_ marks a complete entry; the
  // callers that load in place test it for that.
  loaded.code_ = device::CreateHwProgram(hw, stage, compiled.binary);
  if (!loaded.code_) return false;
  const std::vector<Vec4> values = InitialConstants(compiled, loaded.code_->constantCount());
  loaded.constants_ = device::ConstantArray::Create(static_cast<uint32_t>(values.size()));
  loaded.constants_->write(hw, 0, values);
  for (const shader::ConstantRecord& constant : compiled.constants)
    if (constant.kind == shader::ParameterKind::Local) loaded.parameters_.push_back({constant.index, constant.slot});
  if (!std::holds_alternative<std::string>(source)) loaded.parameters_ = {{0, 0}};
  // fetch() needs the register that the compiler gave to the vertex input.
  if (!compiled.inputLayout.inputs.empty() && stage == HwStage::Vertex)
    vertexInput_ = compiled.inputLayout.inputs.front().inputRegister;
  return true;
}

const LoadedProgram* MetaProgramCache::fragment(MetaProgram program, uint32_t colorSlots) {
  const std::pair key{program, colorSlots};
  if (const auto found = fragments_.find(key); found != fragments_.end()) return &found->second;
  LoadedProgram loaded;
  if (!load(loaded, HwStage::Fragment, AssembleFragmentText(program, colorSlots != 0), colorSlots)) return nullptr;
  // Stored only on success, so a failed compile leaves no entry. The pointer stays valid while
  // other programs are added, since a std::map does not move its elements.
  return &(fragments_[key] = std::move(loaded));
}

const LoadedProgram* MetaProgramCache::fragment(MetaProgramWriter write, uint32_t member) {
  // The entry exists before the compile; a failed one stays with a null code_, is counted by
  // size() and is tried again.
  LoadedProgram& loaded = generated_[{write, member}];
  return loaded.code_ || load(loaded, HwStage::Fragment, write(member), 1) ? &loaded : nullptr;
}

const LoadedProgram* MetaProgramCache::vertex() {
  return vertex_.code_ || load(vertex_, HwStage::Vertex, std::string(kVertexText), 0) ? &vertex_ : nullptr;
}

device::HwProgram* MetaProgramCache::fetch() {
  // vertex() has to succeed first, because until then vertexInput_ is not the compiled register.
  if (fetch_ || !vertex()) return fetch_.get();
  const shader::FetchElementDescription corner{.stride = sizeof(Vec4), .slot = vertexInput_};
  const CompiledProgram compiled =
      shader::CompileProgramObject(*context_.compile, {}, {.type = ProgramType::Fetch, .elements = {&corner, 1}});
  if (compiled.status == ProgramStatus::Compiled)
    fetch_ = device::CreateHwProgram(*context_.hw, HwStage::Fetch, compiled.binary);
  return fetch_.get();
}

}  // namespace vek::gl
