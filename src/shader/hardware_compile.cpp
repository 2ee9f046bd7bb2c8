#include "shader/hardware_compile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/bits.h"
#include "il/builder.h"
#include "il/codec.h"
#include "il/validate.h"
#include "shader/binary/processed_vertex.h"
#include "shader/compiler_manager.h"
#include "shader/il_program_info.h"
#include "shader/patch/patch.h"
#include "shader/software_vertex_compiler.h"

namespace vek::shader {
namespace {

using il::RegisterType;

/// Stands in the input table for a register that receives no attribute.
constexpr InputRecord kUnusedVertexInput = {InputKind::Unassigned, 0, 31};

/// Adds a register unless the table has it.
void AddLiteral(std::vector<ConstantRecord>& table, uint32_t slot, const Vec4& value) {
  if (std::none_of(table.begin(), table.end(), [&](const ConstantRecord& known) { return known.slot == slot; }))
    table.push_back({ParameterKind::Literal, slot, slot, value});
}

void AddLiteral(ShaderContents& contents, ConstantKind kind, uint32_t slot, const std::array<uint32_t, 4>& bits) {
  if (kind == ConstantKind::Float) AddLiteral(contents.constants, slot, std::bit_cast<Vec4>(bits));
  if (kind != ConstantKind::Int) return;
  Vec4 value;
  std::transform(bits.begin(), bits.end(), value.begin(), [](uint32_t v) { return float(static_cast<int32_t>(v)); });
  AddLiteral(contents.loopConstants, slot, value);
}

void AddDefinitions(ShaderContents& contents, const il::Program& program) {
  for (const il::Instruction& instruction : program.instructions) {
    const il::Register& reg = instruction.dest.reg;
    if (instruction.opcode != il::Opcode::Def && instruction.opcode != il::Opcode::DefLiteral) continue;
    if (reg.type != RegisterType::ConstFloat && reg.type != RegisterType::ConstInt) continue;
    const auto& words = instruction.words;
    AddLiteral(contents, reg.type == RegisterType::ConstInt ? ConstantKind::Int : ConstantKind::Float, reg.number,
               {words[0], words[1], words[2], words[3]});
  }
}

/// The written outputs in the order in which the processor lays them out.
std::vector<il::Register> PassedOutputsOf(const IlProgramInfo& info) {
  struct Placed {
    uint32_t slot;
    il::Register reg;
  };
  std::vector<Placed> placed;
  for (const ProcessedOutputSlots& passed : kProcessedOutputSlots) {
    const uint32_t written = info.written(passed.type);
    for (uint32_t n = passed.firstNumber; n < passed.firstNumber + passed.count; ++n) {
      if (written >> n & 1)
        placed.push_back({passed.slot + n - passed.firstNumber, {passed.type, static_cast<int32_t>(n)}});
    }
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.slot < b.slot; });
  std::vector<il::Register> outputs;
  for (const Placed& p : placed) outputs.push_back(p.reg);
  return outputs;
}

/// The declarations that say where the rasteriser takes an output: a generic output goes to the interpolator of its
/// usage, which need not be its number.
std::vector<il::Instruction> OutputDeclarationsOf(const il::Program& program) {
  std::vector<il::Instruction> declarations;
  for (const il::Instruction& instruction : program.instructions) {
    if (instruction.opcode == il::Opcode::DclVertexOutput || instruction.opcode == il::Opcode::DclOutput)
      declarations.push_back(instruction);
  }
  return declarations;
}

/// The program that hands the processor's vertices to the rasteriser where the vertex stage cannot be left out: its
/// input i + 1 is output i, declared as the program that computed it declares it.
il::Tokens PassThroughProgram(std::span<const il::Register> outputs, std::span<const il::Instruction> declarations) {
  il::Builder builder(il::Stage::Vertex);
  for (const il::Instruction& declaration : declarations) {
    if (std::ranges::find(outputs, declaration.dest.reg) != outputs.end()) builder.append(declaration);
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    const il::Register input{RegisterType::Vertex, static_cast<int32_t>(i + 1)};
    builder.declareVertexInput(static_cast<unsigned>(i + 1));
    builder.mov(outputs[i], input);
  }
  return builder.tokens();
}

/// One stage's way from valid IL to a binary.
class StageCompile {
 public:
  StageCompile(CompilerManagerRecord& manager, const CompileOptionsRecord& options, StageProgram& program,
               CompileStatusRecord& record)
      : manager_(manager), options_(options), program_(program), record_(record) {}

  void run(bool patches) {
    contents_.il = il::Encode(program_.il);
    const IlProgramInfo original(program_.il);
    describeProgram(original);

    ProgramStatus status =
        original.hasRelativeDestination ? ProgramStatus::UnsupportedAddressing : ProgramStatus::Compiled;
    if (status == ProgramStatus::Compiled && patches) {
      status = (isVertex() ? PatchVertexProgram : PatchFragmentProgram)(manager_.chip, options_, program_, record_.info,
                                                                        manager_.ilStorage);
    }
    contents_.constants = program_.constants;
    AddDefinitions(contents_, program_.il);

    const IlProgramInfo info(program_.il);
    if (status == ProgramStatus::Compiled) status = compile(info);
    writeBinary(info);
    if (isVertex() && (options_.settings.softwareVertexPath || options_.settings.softwareVertexFallback)) {
      prepareSoftwareTwin(original, info);
      // A refused program that the path takes has its variants already; one that runs nowhere needs none.
      if (status == ProgramStatus::Compiled) buildSoftwareVariants();
    }
    record_.binary = WriteShaderBinary(contents_);
    record_.info.underNativeLimits = status == ProgramStatus::Compiled;
    if (status == ProgramStatus::Compiled) return;
    record_.status = status;
    record_.errorPosition = 0;
    record_.message += messageOf(status);
  }

 private:
  bool isVertex() const { return program_.il.stage == il::Stage::Vertex; }

  const char* messageOf(ProgramStatus status) const {
    switch (status) {
      case ProgramStatus::TooManyAluInstructions: return "too many ALU instructions";
      case ProgramStatus::TooManyTextureInstructions: return "too many texture/buffer instructions";
      case ProgramStatus::UnsupportedAddressing:
      case ProgramStatus::NotSupportedByHardware:
      case ProgramStatus::TextureTargetInSoftware:
        return isVertex() ? "Vertex Shader not supported by HW" : "Fragment Shader not supported by HW";
      case ProgramStatus::SoftwareVertexPath: return "";
      default: return "Internal error.";
    }
  }

  void describeProgram(const IlProgramInfo& info) {
    ShaderInfoRecord& result = record_.info;
    result.samplerMask |= info.textureUnits;
    for (unsigned unit : SetBits(info.textureUnits)) result.samplers[unit].target = info.textureTargets[unit];
    if (isVertex()) return;
    result.fog = program_.fog;
    result.fragmentInputs = {.primaryColor = info.declared(RegisterType::PriColor) != 0,
                             .secondaryColor = info.declared(RegisterType::SecColor) != 0,
                             .fogCoordinate = info.declared(RegisterType::Fog) != 0,
                             .texCoordMask = info.declared(RegisterType::TexCoord),
                             .varyingMask = info.declared(RegisterType::Interp),
                             .positionSlot = std::nullopt,
                             .fogSlot = std::nullopt,
                             .spriteSlot = std::nullopt};
  }

  ShaderCompileInput requestFor(const IlProgramInfo& info) const {
    ShaderCompileInput request;
    request.tokens = contents_.patchedIl;
    request.freeFloatConstants = info.freeFloatConstants;
    request.freeIntConstants = info.freeIntConstants;
    request.freeBoolConstants = info.freeBoolConstants;
    for (const ConstantRecord& constant : contents_.constants) {
      if (constant.slot < kConstantPoolSize) request.freeFloatConstants.reset(constant.slot);
    }

    using enum RequestFlag;
    const bool isYolt = IsYolt(manager_.chip.target);
    for (RequestFlag flag : {Baseline0, Baseline1, Baseline2, Baseline3, Baseline4})
      ShaderCompilerSetOption(request.flags, flag, isYolt);
    ShaderCompilerSetOption(request.flags, isYolt ? TrailingAluClause : NoOutputPacking, isVertex());
    // The fetch fills the input registers of the inputs' own numbers, which the software renderer reads as well, so
    // the Vorn vertex code must read its inputs there and not in the order that it declares them.
    ShaderCompilerSetOption(request.flags, KeepVertexInputs, !isYolt && isVertex());
    return request;
  }

  ProgramStatus compile(const IlProgramInfo& info) {
    contents_.patchedIl = il::Encode(program_.il);
    const bool isYolt = IsYolt(manager_.chip.target);
    if (!isYolt && info.bufferUnits) return ProgramStatus::NotSupportedByHardware;

    ShaderCompileOutput output;
    const ShaderCompileResult result = ShaderCompilerCompile(manager_.compiler(), requestFor(info), output);
    if (result == ShaderCompileResult::OutOfMemory) return ProgramStatus::OutOfMemory;
    if (result != ShaderCompileResult::Ok) {
      if (isYolt) return ProgramStatus::NotSupportedByHardware;
      if (isVertex()) contents_.code = vertexStandInCode();
      return exceededLimit(info, result);
    }

    if (auto* vertex = std::get_if<yolt::VertexStageRecord>(&output.record)) takeProgram(*vertex, output);
    if (auto* pixel = std::get_if<yolt::PixelStageRecord>(&output.record)) takeProgram(*pixel, output);
    if (auto* vertex = std::get_if<vorn::vertex::VertexStoredProgram>(&output.record)) takeVornProgram(*vertex, output);
    if (auto* pixel = std::get_if<vorn::PixelStoredProgram>(&output.record)) takeVornProgram(*pixel, output);
    compiled_ = !contents_.code.empty();
    if (!compiled_) return ProgramStatus::NotSupportedByHardware;
    if (!constantsFit())
      return isVertex() && !isYolt && processorTakesVertices(info) && buildSoftwareVariants()
                 ? ProgramStatus::SoftwareVertexPath
                 : ProgramStatus::NotSupportedByHardware;
    if (auto* pixel = std::get_if<vorn::PixelStoredProgram>(&output.record)) {
      return checkVornPixelLimits(*pixel, info);
    }
    return ProgramStatus::Compiled;
  }

  /// Whether the unit holds every constant register that the program loads: its own uniforms, the GL state that it
  /// reads and the compiler's literals. A register past the unit's last would read zero.
  bool constantsFit() const {
    const ProgramLimitsRecord& limits = isVertex() ? manager_.vertexLimits : manager_.fragmentLimits;
    uint32_t registers = 0;
    for (const ConstantRecord& constant : contents_.constants) registers = std::max(registers, constant.slot + 1);
    return static_cast<int64_t>(registers) <= limits.parameters.native;
  }

  /// Why a Vorn program was refused: a program longer than the device allows says so first, whichever way it could
  /// still run; a vertex program then goes to the processor's vertex path where that can run it and its builder
  /// made the program's variants.
  /// A chain of dependent lookups deeper than the pixel unit's is over its limit of texture indirections.
  /// The extended class's pixel unit is said to hold more ALU instructions than its compiler places, so a fragment
  /// program that the compiler finds too long is over the limit too, and runs in software rather than failing.
  ProgramStatus exceededLimit(const IlProgramInfo& info, ShaderCompileResult result) {
    const ProgramLimitsRecord& limits = isVertex() ? manager_.vertexLimits : manager_.fragmentLimits;
    if (info.aluInstructions > limits.aluInstructions.native) return ProgramStatus::TooManyAluInstructions;
    if (!isVertex() && result == ShaderCompileResult::ProgramTooLarge) return ProgramStatus::TooManyAluInstructions;
    if (isVertex()) {
      return processorTakesVertices(info) && buildSoftwareVariants() ? ProgramStatus::SoftwareVertexPath
                                                                     : ProgramStatus::NotSupportedByHardware;
    }
    if (info.textureInstructions > limits.textureInstructions.native ||
        result == ShaderCompileResult::FetchChainTooDeep)
      return ProgramStatus::TooManyTextureInstructions;
    return SamplesCubeMaps(info) ? ProgramStatus::TextureTargetInSoftware : ProgramStatus::NotSupportedByHardware;
  }

  /// The Vorn pixel units have no cube-coordinate operation, so their compilers refuse every cube lookup.
  static bool SamplesCubeMaps(const IlProgramInfo& info) {
    for (unsigned unit : SetBits(info.textureUnits)) {
      if (info.textureTargets[unit] == TextureTarget::CubeMap) return true;
    }
    return false;
  }

  /// What a refused vertex program loads, so that it has a hardware program: code that the unit never runs while
  /// the processor's vertex path bypasses it. The first program that the unit took, or else one that passes the
  /// position on.
  const std::vector<std::byte>& vertexStandInCode() {
    std::vector<std::byte>& code = manager_.vertexFallbackCode;
    if (!code.empty()) return code;
    const il::Register position{RegisterType::Pos, 0};
    ShaderCompileInput request;
    const il::Tokens tokens = PassThroughProgram(std::span(&position, 1), {});
    request.tokens = tokens;
    ShaderCompilerSetOption(request.flags, RequestFlag::NoOutputPacking, true);
    ShaderCompileOutput output;
    if (ShaderCompilerCompile(manager_.compiler(), request, output) != ShaderCompileResult::Ok) return code;
    if (std::holds_alternative<vorn::vertex::VertexStoredProgram>(output.record)) {
      const auto image = std::as_bytes(std::span(output.code));
      code.assign(image.begin(), image.end());
    }
    return code;
  }

  /// The code that the processor's vertex path runs for this program, built once into the binary; false when the
  /// path's builder refuses it.
  bool buildSoftwareVariants() {
    if (!std::exchange(variantsTried_, true)) {
      if (auto variants = CompileSoftwareVertexProgram(manager_, SoftwareVertexIl(contents_)))
        contents_.softwareVertex = std::move(*variants);
    }
    return !contents_.softwareVertex.sets[0].empty();
  }

  /// A vertex program that the unit refuses runs on the processor's vertex path, with the unit bypassed, when the
  /// path is on and can run it: noise, buffer lookups and texture units past those that the processor lends it leaves
  /// to the software renderer. The hardware program still needs code to load, which the first program that the unit
  /// took gives it.
  bool processorTakesVertices(const IlProgramInfo& info) const {
    const CompileSettings& settings = options_.settings;
    return (settings.softwareVertexPath || settings.softwareVertexFallback) && !info.usesNoise &&
           (info.textureUnits & ~LowMask(kProcessorTextureUnits)) == 0 && info.bufferUnits == 0 &&
           !contents_.code.empty();
  }

  template <class Record>
  void takeProgram(Record& stage, const ShaderCompileOutput& output) {
    takeInputs(stage);
    contents_.code = yolt::WriteCodeSection(stage, std::as_bytes(std::span(output.code)));
    for (const LiteralConstant& literal : output.literals)
      AddLiteral(contents_, literal.kind, literal.slot, literal.bits);
    contents_.info.temporaryCount = yolt::program_resources::RegisterCount::get(stage.head.resources);
  }

  /// The code image goes to the layer as the compiler wrote it, flow records and all.
  void takeVornProgram(const vorn::vertex::VertexStoredProgram& stage, const ShaderCompileOutput& output) {
    takeInputs(stage);
    const auto image = std::as_bytes(std::span(output.code));
    contents_.code.assign(image.begin(), image.end());
    if (manager_.vertexFallbackCode.empty()) manager_.vertexFallbackCode = contents_.code;
    for (const LiteralConstant& literal : output.literals)
      AddLiteral(contents_, literal.kind, literal.slot, literal.bits);
    contents_.info.temporaryCount = stage.temporaries;
  }

  /// The pixel compilers below device class 3 report their literals as the unit's 24-bit floats, which become floats
  /// again here; class 3 holds floats.
  void takeVornProgram(const vorn::PixelStoredProgram& stage, const ShaderCompileOutput& output) {
    const auto image = std::as_bytes(std::span(output.code));
    contents_.code.assign(image.begin(), image.end());
    for (const LiteralConstant& literal : output.literals) {
      if (literal.kind != ConstantKind::Float || output.deviceClass == DeviceClass::Vorn3) {
        AddLiteral(contents_, literal.kind, literal.slot, literal.bits);
        continue;
      }
      std::array<uint32_t, 4> bits{};
      for (size_t c = 0; c < 4; ++c) bits[c] = std::bit_cast<uint32_t>(PixelFloatValue(literal.bits[c]));
      AddLiteral(contents_, literal.kind, literal.slot, bits);
    }
    contents_.info.temporaryCount = stage.temporaries;
  }

  /// ±2^(e - 63) * (1 + f / 65535), as the container's readers expect of these values.
  static float PixelFloatValue(uint32_t value) {
    const uint32_t exponent = value >> 16 & 0x7F, fraction = value & 0xFFFF;
    if (exponent == 0) return 0.0f;
    const float magnitude = std::ldexp(1.0f + static_cast<float>(fraction) / 65535.0f, static_cast<int>(exponent) - 63);
    return (value >> 23 & 1) != 0 ? -magnitude : magnitude;
  }

  /// The unit interpolates eight texture coordinates, and its limits are counted on the compiled program. A family
  /// that compiles for the extended class may have a pixel unit of the base class, whose loader refuses a program
  /// with more temporaries than the unit holds: it is refused here, as the base class's compiler refuses it.
  ProgramStatus checkVornPixelLimits(const vorn::PixelStoredProgram& stage, const IlProgramInfo& info) const {
    if (info.declared(RegisterType::TexCoord) >> 8 != 0) return ProgramStatus::UnsupportedAddressing;
    const ProgramLimitsRecord& limits = manager_.fragmentLimits;
    if (static_cast<int>(stage.aluInstructions) > limits.aluInstructions.native)
      return ProgramStatus::TooManyAluInstructions;
    if (static_cast<int>(stage.textureInstructions) > limits.textureInstructions.native)
      return ProgramStatus::TooManyTextureInstructions;
    if (static_cast<int>(stage.temporaries) > limits.temporaries.native) return ProgramStatus::NotSupportedByHardware;
    return ProgramStatus::Compiled;
  }

  /// In the order of the input registers; a register that no input takes has an entry of its own.
  void takeInputs(const vorn::vertex::VertexStoredProgram& stage) {
    int registers = 0;
    for (const vorn::vertex::Declaration& input : stage.inputs) registers = std::max(registers, input.value + 1);
    for (int reg = 0; reg < registers; ++reg) {
      const auto* input =
          std::find_if(stage.inputs.begin(), stage.inputs.end(),
                       [&](const vorn::vertex::Declaration& declared) { return declared.value == reg; });
      contents_.inputs.push_back(input != stage.inputs.end() ? vertexInput(input->usageIndex) : kUnusedVertexInput);
    }
  }

  void takeInputs(const yolt::VertexStageRecord& stage) {
    for (const yolt::VertexInput& input : stage.inputs)
      contents_.inputs.push_back(input.channelMask ? vertexInput(input.index) : kUnusedVertexInput);
  }

  void takeInputs(yolt::PixelStageRecord& stage) const {
    if (!options_.settings.centroidColors) return;
    for (yolt::PixelInput& input : std::span(stage.inputs.entries).first(stage.inputs.size())) {
      if (input.usage != yolt::Usage::Color && input.usage != yolt::Usage::BackColor) continue;
      input.centroid = true;
      yolt::pixel_input_control::AllAtCenter::set(stage.inputControl, false);
      yolt::pixel_input_control::CenterAndCentroid::set(stage.inputControl, true);
    }
  }

  /// A program without a map has its inputs at the locations of their own numbers.
  InputRecord vertexInput(uint32_t number) const {
    const std::vector<int>& locations = program_.inputs.locations;
    const bool isMapped = number < locations.size() && locations[number] >= 0;
    return {InputKind::VertexAttribute, isMapped ? static_cast<uint32_t>(locations[number]) : number, number};
  }

  void listInterface(const IlProgramInfo& info) {
    const auto addInputs = [&](InputKind kind, uint32_t mask) {
      for (uint32_t n : SetBits(mask)) contents_.inputs.push_back({kind, n, n});
    };
    const auto addOutputs = [&](OutputKind kind, RegisterType type) {
      for (uint32_t n : SetBits(info.written(type))) contents_.outputs.push_back({kind, n, n});
    };
    if (isVertex()) {
      if (!compiled_) {
        for (uint32_t n : SetBits(info.declared(RegisterType::Vertex))) contents_.inputs.push_back(vertexInput(n));
      }
      addOutputs(OutputKind::Position, RegisterType::Pos);
      addOutputs(OutputKind::PointSize, RegisterType::Sprite);
      addOutputs(OutputKind::Color, RegisterType::PriColor);
      addOutputs(OutputKind::SecondaryColor, RegisterType::SecColor);
      // A varying is sent as the texture set of its own number, which the fragment program reads by that number.
      addOutputs(OutputKind::TexCoord, RegisterType::TexCoord);
      addOutputs(OutputKind::TexCoord, RegisterType::Interp);
    } else {
      const FragmentInputs& inputs = record_.info.fragmentInputs;
      addInputs(InputKind::Color, inputs.primaryColor | inputs.secondaryColor << 1 | inputs.fogCoordinate << 2);
      addInputs(InputKind::TexCoord, info.declared(RegisterType::TexCoord));
      addOutputs(OutputKind::Color, RegisterType::PColor);
      addOutputs(OutputKind::Depth, RegisterType::Depth);
    }
    addInputs(InputKind::Sampler, info.textureUnits);
    addInputs(InputKind::Buffer, info.bufferUnits & LowMask(kProgramTextureUnits));
  }

  void countResources(const IlProgramInfo& info) {
    HwProgramInfo& hardware = contents_.info;
    hardware.inputCount = static_cast<uint32_t>(contents_.inputs.size());
    hardware.outputCount = static_cast<uint32_t>(contents_.outputs.size());
    hardware.constantCount = static_cast<uint32_t>(contents_.constants.size());
    hardware.aluInstructions = info.aluInstructions;
    hardware.textureInstructions = info.textureInstructions;
    hardware.flowInstructions = info.flowInstructions;
    hardware.instructionCount = info.aluInstructions + info.textureInstructions + info.flowInstructions;
    hardware.killCount = info.kills;
    hardware.patternSlot = record_.info.patternSlot;
    hardware.positionInput = program_.inputs.position.value_or(-1);
    if (const auto set = record_.info.fragmentInputs.spriteSlot) hardware.spriteCoordinateSets = 1u << *set;
    hardware.writesStencil = info.written(RegisterType::Stencil) != 0;

    ProgramCounts& counts = record_.info.counts;
    counts.instructions.native = static_cast<int>(hardware.instructionCount);
    counts.aluInstructions.native = info.aluInstructions;
    counts.textureInstructions.native = info.textureInstructions;
    counts.temporaries.native = static_cast<int>(hardware.temporaryCount);
    counts.parameters.native = static_cast<int>(hardware.constantCount);
    for (ProgramCount* same : {&counts.textureIndirections, &counts.attributes, &counts.addressRegisters})
      same->native = same->written;
  }

  void writeBinary(const IlProgramInfo& info) {
    contents_.stage = isVertex() ? BinaryStage::Vertex : BinaryStage::Fragment;
    contents_.machine = MachineOf(manager_.chip.target);
    listInterface(info);
    countResources(info);
    for (const ConstantRecord& constant : contents_.constants) {
      for (uint32_t c = 0; c < 4; ++c) {
        const float value = constant.kind == ParameterKind::Literal ? constant.value[c] : 0;
        contents_.scalarConstants.push_back({constant.kind, constant.index, c, constant.slot, c, value});
      }
    }
    contents_.symbols = std::move(program_.symbols);
    contents_.symbols.insert(contents_.symbols.end(), program_.inputs.attributes.begin(),
                             program_.inputs.attributes.end());
  }

  /// What the processor needs to run the vertex program in the GPU's place: which hardware input feeds each register
  /// that it reads and, on a chip whose vertex stage always runs, the program that passes its results on. The
  /// processor runs the patched program (`SoftwareVertexIl`), whose patches may read inputs of their own, such as the
  /// fog coordinate that a fog factor is made from, so every input of either program is fetched. Where the stage
  /// cannot be bypassed, the pixel stage reads what the patched program writes (the fog factor, clamped colours, the
  /// coordinates that the rasteriser takes), which the software path finds beside the pass-through program.
  void prepareSoftwareTwin(const IlProgramInfo& original, const IlProgramInfo& patched) {
    const bool passesThrough = IsYolt(manager_.chip.target);
    const bool patches = !contents_.patchedIl.empty();
    const IlProgramInfo& twin = passesThrough && patches ? patched : original;
    const auto inputsOf = [](const IlProgramInfo& info) -> uint32_t {
      return info.read(RegisterType::Vertex) | info.declared(RegisterType::Vertex);
    };
    const uint32_t inputs = inputsOf(twin) | (patches ? inputsOf(patched) : 0u);
    // The hardware input of a register has the register's number as its slot and the attribute as its index.
    for (uint32_t reg : SetBits(inputs)) {
      const auto hardware = std::find_if(contents_.inputs.begin(), contents_.inputs.end(), [&](const InputRecord& in) {
        return in.kind == InputKind::VertexAttribute && in.slot == reg;
      });
      if (hardware == contents_.inputs.end()) continue;
      const auto slot = static_cast<uint32_t>(hardware - contents_.inputs.begin());
      contents_.softwareInputMap.push_back({.kind = InputKind::VertexAttribute, .index = reg, .slot = slot});
    }
    if (!passesThrough || contents_.patchedIl.empty()) return;

    const il::Tokens tokens = PassThroughProgram(PassedOutputsOf(twin), OutputDeclarationsOf(program_.il));
    ShaderCompileInput request;
    request.tokens = tokens;
    for (RequestFlag flag : {RequestFlag::Baseline0, RequestFlag::Baseline1, RequestFlag::Baseline2,
                             RequestFlag::Baseline3, RequestFlag::Baseline4, RequestFlag::TrailingAluClause})
      ShaderCompilerSetOption(request.flags, flag, true);
    ShaderCompileOutput output;
    if (ShaderCompilerCompile(manager_.compiler(), request, output) != ShaderCompileResult::Ok) return;
    if (auto* stage = std::get_if<yolt::VertexStageRecord>(&output.record))
      contents_.passThroughCode = yolt::WriteCodeSection(*stage, std::as_bytes(std::span(output.code)));
  }

  CompilerManagerRecord& manager_;
  const CompileOptionsRecord& options_;
  StageProgram& program_;
  CompileStatusRecord& record_;
  ShaderContents contents_;
  bool compiled_ = false;
  bool variantsTried_ = false;
};

void Compile(CompilerManagerRecord& manager, const CompileOptionsRecord& options, StageProgram& program,
             CompileStatusRecord& record, bool patches) {
  std::string error;
  if (!il::Validate(program.il, &error)) return record.fail(error);
  StageCompile(manager, options, program, record).run(patches);
  manager.ilStorage.give(std::move(program.il.instructions));
}

}  // namespace

void PatchAndCompile(CompilerManagerRecord& manager, const CompileOptionsRecord& options, StageProgram program,
                     CompileStatusRecord& record) {
  Compile(manager, options, program, record, true);
}

void CompileUnpatched(CompilerManagerRecord& manager, const CompileOptionsRecord& options, StageProgram program,
                      CompileStatusRecord& record) {
  Compile(manager, options, program, record, false);
}

}  // namespace vek::shader
