/*
 * Takes GLSL sources through the front end, the linker and the hardware compile for the manager's
 * chip. A check compiles one shader and reports its log; a link compiles the shaders of both
 * stages, joins them, and then finishes each stage on its own. CompileStage gives a linked stage
 * its constants and vertex inputs before PatchAndCompile makes the binary. The manager supplies
 * the chip and the limits, and keeps the front end for the compilers made here.
 */
#include "glsl/compiler.h"
#include "hw/chip/vorn/pixel_words.h"
#include "shader/compiler_manager.h"
#include "shader/glsl/stage_bindings.h"
#include "shader/glsl_drivers.h"

namespace vek::shader {
namespace {

using glsl::Language;

constexpr glsl::GlslResourceLimits kLimits = {
    .maxTextureUnits = kProgramTextureUnits,
    .maxTextureCoords = kProgramTexCoordSets,
    .maxVertexUniformComponents = 4096,
    .maxVaryingFloats = 44,
    .maxCombinedTextureImageUnits = kProgramTextureUnits,
    .maxTextureImageUnits = kProgramTextureUnits,
    .maxFragmentUniformComponents = 4096,
    .maxDrawBuffers = kProgramColorOutputs,
};

/// Made at the first use, since most applications never need it.
const glsl::FrontEnd& FrontEndOf(CompilerManagerRecord& manager) {
  // The extensions follow from the manager's chip, so one front end serves all its compilers and
  // later calls return the stored one.
  if (manager.glslFrontEnd) return *manager.glslFrontEnd;
  using enum glsl::Extension;
  glsl::Extensions extensions = TextureRectangle;
  extensions.set(ShaderTextureLod, manager.chip.target >= TargetClass::Vorn60);
  extensions.set(GpuShader4, IsYolt(manager.chip.target));
  extensions.set(Tessellator, IsYolt(manager.chip.target) && manager.chip.tessellator);
  return *(manager.glslFrontEnd = std::make_shared<glsl::FrontEnd>(kLimits, extensions));
}

glsl::TVEKCompiler MakeCompiler(CompilerManagerRecord& manager, const CompileOptionsRecord& options,
                                Language language) {
  const bool isYolt = IsYolt(manager.chip.target);
  // Of the chips that run double-precision instructions, only this one is given highp floats as doubles.
  const bool doubles = manager.chip.target == TargetClass::Yolt71B;
  // Integer instructions here and unsigned types in the parse options go together, on Yolt targets
  // only.
  glsl::CodeOptions code = {.integerInstructions = isYolt,
                            .unrollLoops = options.settings.glslOptions != 0,
                            .transformByColumns = false,
                            .doubleInstructions = doubles};
  // The unified Vorn pixel unit counts the rounds of a loop in a byte, so a loop that may run longer runs as several,
  // as many as the unit's nesting leaves it.
  if (manager.chip.target == TargetClass::Vorn60 && language == Language::Fragment) {
    code.mostLoopRounds = static_cast<int>(vorn::pixel::unified::kMostLoopRounds);
    code.loopLevels = static_cast<int>(vorn::pixel::unified::kDeepestLoopNest);
  }
  return {FrontEndOf(manager),
          language,
          {.parse = {.highpFloatEnabled = doubles, .unsignedTypesEnabled = isYolt}, .code = code}};
}

// Calls on one compiler add up: the shaders of a stage are compiled into it one after another and
// linked together.
bool AddShader(glsl::TVEKCompiler& compiler, std::span<const std::string> sources) {
  return compiler.compile(std::vector<std::string_view>(sources.begin(), sources.end()));
}

CompiledProgram Failure(std::string message) {
  CompileStatusRecord record;
  record.fail(std::move(message));
  return CompiledProgram(std::move(record));
}

// `options` is a copy, since the color sources are rewritten below and the caller uses the same
// options for the other stage.
CompiledProgram CompileStage(CompilerManagerRecord& manager, CompileOptionsRecord options,
                             const glsl::LinkedGlslProgram& linked, Language stage) {
  const bool isVertex = stage == Language::Vertex;
  // A stage that is absent or skipped gives an empty result rather than a failed record.
  if (!linked.stages[stage] || (isVertex ? options.skipsVertexStage : options.skipsFragmentStage)) return {};
  StageProgram program{linked.stages[stage]->program};
  // The symbols and constants, and for a vertex program the input map, must be in place before the
  // program is moved into the compile at the end.
  BindUniforms(linked, stage, IsYolt(manager.chip.target), program);

  CompileStatusRecord record;
  // Locations can collide or run out even in a program that linked, so this gets a status of its
  // own instead of going through `fail`.
  if (isVertex && !AssignAttributes(linked, options, program.inputs)) {
    record.status = ProgramStatus::NoVertexInputLeft;
    record.errorPosition = 0;
    return CompiledProgram(std::move(record));
  }
  record.info.groupedInputs = isVertex && linked.tessellated;
  // gl_FragColor goes to every buffer that is drawn to.
  for (uint8_t& source : options.colorSources)
    if (!linked.writesFragData && source != kOwnColorOutput) source = 0;
  PatchAndCompile(manager, options, std::move(program), record);
  return CompiledProgram(std::move(record));
}

}  // namespace

CompileStatusRecord CheckGlslShader(CompilerManagerRecord& manager, const CompileOptionsRecord& options,
                                    const CompileRequest& request) {
  glsl::TVEKCompiler compiler =
      MakeCompiler(manager, options, request.type == ProgramType::GlslVertex ? Language::Vertex : Language::Fragment);
  CompileStatusRecord record;
  // The log is stored last, on success too, so what the compiler reported reaches the caller and
  // replaces any message that failing set.
  if (!AddShader(compiler, request.sources)) record.fail("");
  record.message = compiler.infoLog();
  return record;
}

LinkedProgram LinkGlslProgram(CompilerManagerRecord& manager, const CompileOptionsRecord& options,
                              const LinkRequest& request) {
  glsl::TVEKCompiler fragment = MakeCompiler(manager, options, Language::Fragment);
  glsl::TVEKCompiler vertex = MakeCompiler(manager, options, Language::Vertex);
  // The first shader that fails ends the link, and its log goes to its own stage, the fragment one
  // being second in the result. Fragment shaders are compiled first, so with errors in both stages
  // only theirs are told.
  for (const std::vector<std::string>& shader : request.fragmentShaders)
    if (!AddShader(fragment, shader)) return {{}, Failure(fragment.infoLog())};
  for (const std::vector<std::string>& shader : request.vertexShaders)
    if (!AddShader(vertex, shader)) return {Failure(vertex.infoLog()), {}};

  std::vector<const glsl::TVEKCompiler*> compilers;
  // The linker is given only the stages that have shaders.
  if (!request.fragmentShaders.empty()) compilers.push_back(&fragment);
  if (!request.vertexShaders.empty()) compilers.push_back(&vertex);
  glsl::InfoSink log;
  // The application is told of as many uniform components as the hardware has constant registers.
  glsl::LinkOptions linkOptions;
  linkOptions.uniformRegisters[Language::Vertex] = manager.vertexLimits.parameters.native;
  linkOptions.uniformRegisters[Language::Fragment] = manager.fragmentLimits.parameters.native;
  // A program links with no more varyings than GL_MAX_VARYING_FLOATS tells of.
  linkOptions.interpolators = manager.chip.varyingInterpolators;
  const std::optional<glsl::LinkedGlslProgram> linked = glsl::LinkCompiledShaders(compilers, linkOptions, log);
  // A link error belongs to neither stage alone, so both carry the log.
  if (!linked) return {Failure(log.text()), Failure(log.text())};
  return {CompileStage(manager, options, *linked, Language::Vertex),
          CompileStage(manager, options, *linked, Language::Fragment)};
}

}  // namespace vek::shader
