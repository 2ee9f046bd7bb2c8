/*
 * Picks the compile path for each kind of request and runs it under the manager's lock. The two
 * functions at the end are the way in: they turn away a null manager and join the caller's record
 * with the context's settings. Assembly text is parsed, turned into IL and sent on to be patched
 * and compiled, while a request that is already IL is decoded and checked first. Failures travel
 * back in the status record.
 */
#include "shader/compile.h"

#include "base/bits.h"
#include "il/validate.h"
#include "shader/arb/emit_il.h"
#include "shader/arb/input_locations.h"
#include "shader/compiler_manager.h"
#include "shader/fetch_program.h"
#include "shader/glsl_drivers.h"
#include "shader/hardware_compile.h"
#include "shader/il_program_info.h"

namespace vek::shader {
namespace {

CompileStatusRecord Failure(std::string message, int position = 0) {
  CompileStatusRecord record;
  record.fail(std::move(message), position);
  return record;
}

/// An assembly program that only exceeds a limit still runs in software. One of the application's that the compiler
/// rejects has failed; the driver's own programs stand for fixed state that must still draw, so they run in software.
void ReportRejection(CompileStatusRecord& record, const CompileOptionsRecord& options, bool isVertex) {
  // Other outcomes keep their status: a program with too many ALU instructions still leaves with
  // `TooManyAluInstructions`, not as failed.
  if (record.status != ProgramStatus::NotSupportedByHardware && record.status != ProgramStatus::UnsupportedAddressing)
    return;
  if (options.internalBindings) return;
  record.fail(isVertex ? "Unable to compile vertex shader on hardware"
                       : "Unable to compile fragment shader on hardware");
}

CompileStatusRecord CompileArbProgram(const ShaderCompileState& state, const CompileOptionsRecord& options,
                                      ProgramType type, std::string_view text) {
  const bool isVertex = type == ProgramType::ArbVertex;
  const ProgramLimitsRecord& limits = isVertex ? state.vertexLimits : state.fragmentLimits;
  const auto replacement = state.manager->replacements.find(type, text);
  const ArbParseResult parsed = ParseArbProgram(isVertex ? il::Stage::Vertex : il::Stage::Fragment,
                                                replacement ? *replacement : text, limits, options.internalBindings);
  if (!parsed.ok()) return Failure(parsed.message, parsed.errorPosition);

  CompileStatusRecord record;
  record.info.counts = parsed.counts;
  record.info.bufferMask = parsed.bufferMask;
  StageProgram program{.il = {}, .constants = parsed.parameters};
  if (isVertex) {
    record.info.positionInvariant = parsed.options.any(arb::Option::PositionInvariant);
    // A vertex program without instructions fails with an empty message, unless it is position
    // invariant, since that option alone gives it a position to output.
    if (parsed.instructions.empty() && !record.info.positionInvariant) return Failure("");
    auto inputs = MapVertexInputs(parsed, options, limits.attributes.accepted);
    if (!inputs) {
      // Unlike `Failure`, this keeps the counts and the buffer mask that are already in the
      // record.
      record.fail("too many vertex attributes");
      return record;
    }
    program.il = EmitArbVertexIl(parsed, *inputs, state.manager->ilStorage.take());
    // Moved only now, because the emitter above reads the mapping.
    program.inputs = std::move(*inputs);
  } else {
    program.il = EmitArbFragmentIl(parsed, state.manager->ilStorage.take());
    program.fog = parsed.fogMode();
  }
  // Assembly programs name texture units directly, so each unit in use maps to itself.
  for (int unit = 0; unit < kProgramTextureUnits; ++unit) {
    if (parsed.textureTargets[unit]) record.info.samplerUnits[unit] = unit;
  }

  // Without the option of several colours, result.color goes to every buffer that is drawn to, as gl_FragColor and
  // the fixed function's colour do.
  if (isVertex || parsed.options.any(arb::Option::DrawBuffers)) {
    PatchAndCompile(*state.manager, options, std::move(program), record);
  } else {
    // The caller's options are const, so a copy is changed. Sources of {4, 1, 2, 4} become {4, 0,
    // 0, 4}: a target that takes the output of its own number keeps doing so, and the others read
    // output 0.
    CompileOptionsRecord oneColor = options;
    for (uint8_t& source : oneColor.colorSources)
      if (source != kOwnColorOutput) source = 0;
    PatchAndCompile(*state.manager, oneColor, std::move(program), record);
  }
  ReportRejection(record, options, isVertex);
  return record;
}

CompileStatusRecord CompileIlProgram(CompilerManagerRecord& manager, const CompileOptionsRecord& options,
                                     il::Stage stage, std::span<const uint32_t> tokens) {
  // Preset for a program that decodes but belongs to the other stage.
  std::string error = "the program is of another stage";
  auto program = il::DecodeAndValidate(tokens, &error);
  if (!program || program->stage != stage) return Failure(error);

  CompileStatusRecord record;
  // The counts must be taken here, as the program is moved into the compile below. Ten ALU and two
  // texture instructions give 12 in total.
  const IlProgramInfo info(*program);
  ProgramCounts& counts = record.info.counts;
  counts.aluInstructions.written = info.aluInstructions;
  counts.textureInstructions.written = info.textureInstructions;
  counts.instructions.written = info.aluInstructions + info.textureInstructions;
  CompileUnpatched(manager, options, {std::move(*program)}, record);
  return record;
}

CompileStatusRecord Compile(const ShaderCompileState& state, const CompileOptionsRecord& options,
                            const CompileRequest& request) {
  using enum ProgramType;
  CompilerManagerRecord& manager = *state.manager;
  switch (request.type) {
    case ArbVertex:
    case ArbFragment: break;
    case GlslVertex:
    case GlslFragment:
      if (!request.text.starts_with('!')) return CheckGlslShader(manager, options, request);
      // The type has to change too, because `CompileArbProgram` treats whatever is not `ArbVertex`
      // as a fragment program.
      return CompileArbProgram(state, options, request.type == GlslVertex ? ArbVertex : ArbFragment, request.text);
    case IlVertex: return CompileIlProgram(manager, options, il::Stage::Vertex, request.tokens);
    case IlFragment: return CompileIlProgram(manager, options, il::Stage::Fragment, request.tokens);
    case Fetch: return BuildFetchProgram(manager.chip.target, options, request.elements);
  }
  return CompileArbProgram(state, options, request.type, request.text);
}

}  // namespace

CompiledProgram CompileProgramObject(const ShaderCompileState& state, const ProgramCompileRecord& record,
                                     const CompileRequest& request) {
  if (!state.manager) return CompiledProgram(Failure("Internal error."));
  // Held until the result is built. The mutex is not recursive, so nothing called from here may
  // come back through this function or `LinkProgramObject`.
  const std::lock_guard guard(state.manager->lock);
  return CompiledProgram(Compile(state, {record, state.settings}, request));
}

LinkedProgram LinkProgramObject(const ShaderCompileState& state, const ProgramCompileRecord& record,
                                const LinkRequest& request) {
  // Both stages carry the error, so a caller that looks at either one sees it.
  if (!state.manager) return {CompiledProgram(Failure("Internal error.")), CompiledProgram(Failure("Internal error."))};
  const std::lock_guard guard(state.manager->lock);
  return LinkGlslProgram(*state.manager, {record, state.settings}, request);
}

}  // namespace vek::shader
