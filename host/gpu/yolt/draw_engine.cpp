/*
 * Carries out a context's draws. `DrawEngine::draw` completes the call from the registers, decodes
 * the raster, input and fragment state, and gives it all to `RunPipeline` with a `BoundPrograms`,
 * which stands for the draw's two stages. Through that object the pipeline can shade vertices on
 * the engine's vertex core and get a pixel stage for a worker. Decoded programs outlive the draw
 * in a small cache that `programAt` checks against memory, and the draw number, raised before
 * programs are looked up, keeps those in use from being evicted. A pixel program that merely
 * passes on a texel is also described as a `TexelCopy`.
 */
#include "gpu/yolt/draw_engine.h"

#include <algorithm>
#include <bit>

#include "gpu/fault_list.h"
#include "gpu/pipeline/tessellator.h"
#include "gpu/pipeline/texel_copy.h"
#include "gpu/pipeline/worker_pool.h"
#include "gpu/yolt/shader/shader_core.h"
#include "gpu/yolt/shader/shader_program.h"
#include "gpu/yolt/stage_units.h"
#include "gpu/yolt/yolt_state_decoder.h"
#include "hw/chip/program_record.h"

namespace vek::gpu {
namespace {

namespace reg = yolt::reg;
using yolt::ExportType;

constexpr uint32_t kPixelStage = 0;
constexpr uint32_t kVertexStage = 1;
// The limit on one draw's vertices over all its instances; a draw of exactly this many still
// passes. For patches, the points that tessellation makes are counted instead of the indices.
constexpr uint64_t kMaxVertices = 1 << 24;
/// Far more than the programs a frame draws with, and little memory next to a context's.
constexpr size_t kHeldPrograms = 64;
// Indexed by the default field of a pixel input's register, for inputs that no vertex parameter
// feeds: a field of 1 gives 0, 0, 0, 1.
constexpr Float4 kInputDefaults[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}};
/// The vertex program's input that the tessellator fills with a vertex's weights for its patch's corners.
constexpr uint8_t kBarycentricSemantic = 0;

/// The first tessellation level is the factor; the second has no use for triangle patches.
PatchDraw DecodePatches(const RegisterFile& registers, Topology topology) {
  // Any non-zero value in the low two bits of the mode makes the patches continuous. The factor is
  // the register's bits read as a float, not a converted integer: 0x40000000 is 2.0.
  return {.step = registers[reg::kGroupStep],
          .alternates = topology == Topology::TriangleStrip,
          .continuous = (registers[reg::kTessellationMode] & 3) != 0,
          .factor = std::bit_cast<float>(registers[reg::kTessellationFirst])};
}

/// The one texture instruction of a program that exports what it samples, unchanged, to the first target and does
/// nothing else.
std::optional<yolt::TextureFetch> PassedThroughSample(const ShaderProgram& program) {
  std::optional<yolt::TextureFetch> sample;
  bool exported = false;
  for (const FlowStep& step : program.steps()) {
    // The export has to be the last step, so even a Nop after it rules the program out.
    if (exported) return std::nullopt;
    if (const auto* control = std::get_if<yolt::ControlWord>(&step.action)) {
      if (control->op != yolt::FlowOp::Nop) return std::nullopt;
    } else if (const auto* clause = std::get_if<FetchClause>(&step.action)) {
      if (sample || clause->fetches.size() != 1) return std::nullopt;
      const auto* fetch = std::get_if<yolt::TextureFetch>(&clause->fetches[0]);
      // What is sampled must land in its register unswizzled, without offsets or relative
      // registers. The two coordinates have to be components of the source register, since
      // `texelCopy` uses these selects as component numbers.
      if (!fetch || (fetch->op != yolt::FetchOp::Sample && fetch->op != yolt::FetchOp::SampleLevelZero) ||
          fetch->sourceRelative || fetch->destRelative || fetch->destSelects != yolt::kSelectXyzw ||
          fetch->offsets != std::array<int8_t, 3>{} || fetch->sourceSelects[0] > yolt::Select::W ||
          fetch->sourceSelects[1] > yolt::Select::W)
        return std::nullopt;
      sample = *fetch;
    } else if (const auto* word = std::get_if<yolt::ExportWord>(&step.action)) {
      // The export must follow the sample, write the first target alone, take the very register
      // that was sampled into, and end the program. Any difference means the pixel could differ
      // from the texel.
      if (!sample || word->type != ExportType::Pixel || word->base != 0 || word->burst != 0 ||
          word->dataRegister != sample->destRegister || word->selects != yolt::kSelectXyzw || !step.endsProgram)
        return std::nullopt;
      exported = true;
    } else if (!std::holds_alternative<std::monostate>(step.action)) {
      return std::nullopt;
    }
  }
  // A program that samples but exports nothing gets no result either.
  return exported ? sample : std::nullopt;
}

}  // namespace

/// What a worker other than the submitting thread keeps from one draw to the next.
struct DrawEngine::PixelWorker final : WorkerState {
  explicit PixelWorker(Gpu& gpu) : core(gpu.faults()), surfaces(gpu) {}

  ShaderCore core;
  SurfaceMapper surfaces;
};

/// The pixel stage of one draw on one worker, with units and a core of its own.
class DrawEngine::PixelStage final : public PixelShader {
 public:
  PixelStage(const RegisterFile& registers, Gpu& gpu, SurfaceMapper& surfaces, ShaderCore& core,
             const ShaderBindings& bindings)
      : registers_(registers), core_(core), units_(registers, gpu, surfaces, kPixelStage), bindings_(bindings) {
    // The bindings are this stage's own copy and now point at its own units. They point into the
    // object itself, so it has to stay where it is; `BoundPrograms` holds it by `unique_ptr`, so
    // growing the vector does not move it.
    bindings_.textures = &units_;
    bindings_.vertices = &units_;
  }

  // This is the core's register itself, not a copy, so inputs have to be written before
  // `shadePixels` runs the program.
  LaneVector& pixelInput(unsigned number) override { return core_.registerAt(number); }

  bool shadePixels(unsigned laneCount, LaneMask covered, PixelOutputs& outputs) override {
    if (!core_.run(bindings_, laneCount, covered)) return false;
    // The outputs get pointers instead of copies, so they have to be read before this core runs
    // again. A target the program did not export has a null pointer.
    for (unsigned i = 0; i < kMaxTargets; ++i) outputs.colors[i] = core_.exported(ExportType::Pixel, i);
    // Depth and stencil share one export, as its x and y. Each is passed on when the control
    // register also says that the program exports it; otherwise that output keeps what the caller
    // put there.
    const LaneVector* depth = core_.exported(ExportType::Pixel, yolt::target::kDepth);
    if (depth && registers_.field<yolt::pixel_shader_control::ExportsDepth>(reg::kShaderControl))
      outputs.depth = &(*depth)[0];
    if (depth && registers_.field<yolt::pixel_shader_control::ExportsStencil>(reg::kShaderControl))
      outputs.stencil = &(*depth)[1];
    outputs.killed = core_.killed();
    return true;
  }

 private:
  const RegisterFile& registers_;
  ShaderCore& core_;
  StageUnits units_;
  ShaderBindings bindings_;
};

/// The two stages of one draw, and the link between them.
class DrawEngine::BoundPrograms final : public Programs {
 public:
  // `bindingsOf` reads `engine_` and `registers_`, so these have to be declared before the two
  // bindings. The programs in the bindings stay null until `load`.
  BoundPrograms(DrawEngine& engine, unsigned varyingCount)
      : engine_(engine),
        registers_(engine.registers_),
        varyingCount_(varyingCount),
        vertexUnits_(registers_, engine.gpu_, engine.surfaces_, kVertexStage),
        copyUnits_(registers_, engine.gpu_, engine.surfaces_, kPixelStage),
        pixel_(bindingsOf(kPixelStage, nullptr)),
        vertex_(bindingsOf(kVertexStage, &vertexUnits_)) {
    for (uint32_t i = 0; i < semantics_.size(); ++i)
      semantics_[i] = static_cast<uint8_t>(registers_[reg::kInputSemantics + i]);
    vertex_.inputSemantics = semantics_;
    // The match by semantic is made once for the draw, so that `runVertices` has just a lookup for
    // each batch.
    for (unsigned i = 0; i < varyingCount; ++i) parameters_[i] = parameterFor(i);
  }

  // A zero fetch program register means that the draw has none, which is no failure; the vertex
  // program is required. This has to succeed before any stage runs and before `pixelShader` copies
  // the pixel bindings.
  bool load(bool shadesPixels) {
    if (registers_[reg::kFetchProgram] != 0 && !(vertex_.fetchProgram = engine_.programAt(reg::kFetchProgram)))
      return false;
    if (shadesPixels && !(pixel_.program = engine_.programAt(reg::kPixelProgram))) return false;
    return (vertex_.program = engine_.programAt(reg::kVertexProgram)) != nullptr;
  }

  // Each index takes one lane of register 0, the index in x and the instance in w, both as
  // integers. The indices must fit the lanes of one run, and `vertices` needs as many entries.
  bool shadeVertices(std::span<const uint32_t> indices, uint32_t instance, std::span<Vertex> vertices) override {
    ShaderCore& core = *engine_.vertexCore_;
    const auto count = static_cast<unsigned>(indices.size());
    for (unsigned lane = 0; lane < count; ++lane) {
      core.registerAt(0)[0].setInteger(lane, static_cast<int32_t>(indices[lane]));
      core.registerAt(0)[3].setInteger(lane, static_cast<int32_t>(instance));
    }
    return runVertices(count, vertices);
  }

  /// Register 0 has the patch's first corner in x, as for any other vertex its index, and the input of the
  /// barycentric semantic has the weights; the fetch program finds the other corners.
  bool shadePatchPoints(std::span<const PatchPoint> points, uint32_t instance, std::span<Vertex> vertices) override {
    ShaderCore& core = *engine_.vertexCore_;
    const auto count = static_cast<unsigned>(points.size());
    // Inputs start at register 1, in the order of the semantics table: if its third entry is the
    // first match, the weights go to register 3. Without a match `weights` is null and the loop
    // below skips them.
    const auto entry = std::ranges::find(semantics_, kBarycentricSemantic);
    LaneVector* weights =
        entry != semantics_.end() ? &core.registerAt(1 + static_cast<unsigned>(entry - semantics_.begin())) : nullptr;
    for (unsigned lane = 0; lane < count; ++lane) {
      core.registerAt(0)[0].setInteger(lane, static_cast<int32_t>(points[lane].firstCorner));
      core.registerAt(0)[3].setInteger(lane, static_cast<int32_t>(instance));
      for (unsigned c = 0; weights && c < 4; ++c) (*weights)[c][lane] = points[lane].barycentric[c];
    }
    return runVertices(count, vertices);
  }

  /// A draw whose pixel program only passes a texel on, with what it samples; nothing for any other.
  std::optional<TexelCopy> texelCopy() {
    // A program that can kill pixels cannot be replaced by a plain copy, as some of its pixels may
    // have to stay unwritten.
    if (!pixel_.program || pixel_.program->kills()) return std::nullopt;
    const std::optional<yolt::TextureFetch> fetch = PassedThroughSample(*pixel_.program);
    if (!fetch) return std::nullopt;
    // The copy finds its texture in units of its own, so that a draw that cannot be copied meets the texture afresh
    // where its pixels sample it, and records there what finding it records.
    TexelCopy copy{
        .sampler = {},
        .varying = fetch->sourceRegister,
        .components = {static_cast<uint8_t>(fetch->sourceSelects[0]), static_cast<uint8_t>(fetch->sourceSelects[1])},
        .normalized = {fetch->normalized[0], fetch->normalized[1]}};
    {
      // The braces end the hold once the texture has been looked up, so it covers nothing but that
      // lookup.
      const FaultList::Hold hold(engine_.gpu_.faults(), copy.faults);
      copy.texture = copyUnits_.texture(fetch->resource);
    }
    // Returning nothing also drops the faults held in `copy`; the draw then goes through its pixel
    // program.
    if (!copy.texture) return std::nullopt;
    copy.sampler = copyUnits_.sampler(fetch->sampler, fetch->resource);
    return copy;
  }

  /// Worker 0 is the submitting thread, which shares the engine's own core and surfaces; the others keep theirs with
  /// the GPU's workers, for every context.
  PixelShader& pixelShader(unsigned worker) override {
    // Stages are made at a worker's first use, and growing the vector leaves null slots for
    // workers not yet met. There is no lock here, so calls must not overlap.
    if (worker >= pixelStages_.size()) pixelStages_.resize(worker + 1);
    std::unique_ptr<PixelStage>& stage = pixelStages_[worker];
    if (!stage) {
      ShaderCore* core = engine_.pixelCore_.get();
      SurfaceMapper* surfaces = &engine_.surfaces_;
      if (worker != 0) {
        PixelWorker& own = engine_.gpu_.workers().state<PixelWorker>(worker, engine_.gpu_);
        core = &own.core;
        surfaces = &own.surfaces;
      }
      stage = std::make_unique<PixelStage>(registers_, engine_.gpu_, *surfaces, *core, pixel_);
    }
    return *stage;
  }

 private:
  // Expects the inputs in the core's registers already. When the run fails, `vertices` is left as
  // it was.
  bool runVertices(unsigned count, std::span<Vertex> vertices) {
    ShaderCore& core = *engine_.vertexCore_;
    if (!core.run(vertex_, count)) return false;

    const LaneVector* position = core.exported(ExportType::Position, yolt::target::kPosition);
    const LaneVector* size = core.exported(ExportType::Position, yolt::target::kPointSize);
    for (unsigned lane = 0; lane < count; ++lane) {
      // A program that exports no position puts its vertices at 0, 0, 0, 1, and one without a
      // point size gets size 1.
      vertices[lane].position = position ? LaneOf(*position, lane) : Float4{0, 0, 0, 1};
      vertices[lane].pointSize = size ? (*size)[0][lane] : 1;
    }
    for (unsigned i = 0; i < varyingCount_; ++i) {
      // Null both when no parameter has the input's semantic and when the program did not export
      // the parameter; the register's default fills the varying in either case.
      const LaneVector* values = parameters_[i] ? core.exported(ExportType::Parameter, *parameters_[i]) : nullptr;
      const Float4 unmatched = kInputDefaults[registers_.field<reg::pixel_input::Default>(reg::kPixelInputs + i)];
      for (unsigned lane = 0; lane < count; ++lane)
        vertices[lane].varyings[i] = values ? LaneOf(*values, lane) : unmatched;
    }
    return true;
  }

  /// The pixel stage's units belong to each worker's `PixelStage`.
  ShaderBindings bindingsOf(uint32_t stage, StageUnits* units) const {
    // A constant is four words, and the stages' constants follow each other, the pixel stage's
    // first.
    constexpr uint32_t kAluWords = 4 * reg::kAluConstantsPerStage;
    ShaderBindings bindings{.runsQuads = stage == kPixelStage,
                            .constants = registers_.range(reg::kAluConstants + stage * kAluWords, kAluWords),
                            .loopConstants = registers_.range(reg::kLoopConstants + stage * reg::kLoopConstantsPerStage,
                                                              reg::kLoopConstantsPerStage),
                            .booleanConstants = registers_[reg::kBoolConstants + stage],
                            .textures = units,
                            .vertices = units};
    const uint32_t bases = stage == kPixelStage ? reg::kPixelBufferBases : reg::kStage3BufferBases;
    const uint32_t sizes = stage == kPixelStage ? reg::kPixelBufferSizes : reg::kStage3BufferSizes;
    for (uint32_t i = 0; i < bindings.constantBuffers.size(); ++i) {
      // A size of zero leaves the buffer's slot empty.
      if (registers_[sizes + i] == 0) continue;
      const auto memory = engine_.gpu_.memory().from(GpuAddress{registers_[bases + i]} << 8);
      // Bases and sizes count 256-byte units, so a size of 2 is 512 bytes. The size is cut to the
      // memory found there, because `first` must not be asked for more than the span has.
      bindings.constantBuffers[i] = memory.first(std::min(memory.size(), size_t{registers_[sizes + i]} << 8));
    }
    return bindings;
  }

  /// The vertex program's parameter that has the semantic of a pixel input.
  std::optional<unsigned> parameterFor(unsigned input) const {
    using namespace reg::output_config;
    const uint32_t config = registers_[reg::kOutputConfig];
    const uint32_t fogRegister = registers_.field<yolt::pixel_system_inputs::FogRegister>(reg::kPixelSystemInputs);
    // Fog goes before the semantics: the input whose number is the non-zero fog register takes the
    // fog slot, whatever its own semantic says.
    if (HasFog::get(config) && fogRegister != 0 && fogRegister == input) return FogSlot::get(config);
    const uint32_t semantic = registers_.field<reg::pixel_input::Semantic>(reg::kPixelInputs + input);
    // Semantics are packed four to a register: slot 6 is in the second one, bits 16 to 23. The
    // first matching slot wins, and an input with `kNoSemantic` matches none.
    for (unsigned slot = 0; slot <= ParametersMinus1::get(config) && semantic != reg::kNoSemantic; ++slot)
      if (ExtractBits(registers_[reg::kOutputSemantics + slot / 4], slot % 4 * 8, 8) == semantic) return slot;
    return std::nullopt;
  }

  DrawEngine& engine_;
  const RegisterFile& registers_;
  unsigned varyingCount_;
  StageUnits vertexUnits_;
  StageUnits copyUnits_;
  ShaderBindings pixel_;
  ShaderBindings vertex_;
  std::array<uint8_t, reg::kInputSemanticCount> semantics_;
  std::array<std::optional<unsigned>, kMaxVaryings> parameters_;
  std::vector<std::unique_ptr<PixelStage>> pixelStages_;
};

DrawEngine::DrawEngine(Gpu& gpu, const RegisterFile& registers) : gpu_(gpu), registers_(registers), surfaces_(gpu) {}
// The counter is the GPU's and outlives this engine, so the programs that go with the engine are
// taken off it.
DrawEngine::~DrawEngine() { gpu_.counters().programsHeld -= programs_.size(); }

const ShaderProgram* DrawEngine::programAt(uint32_t reg) {
  const std::span<const std::byte> code = gpu_.memory().from(GpuAddress{registers_[reg]} << 8);
  if (code.empty()) {
    gpu_.faults().record("the program of register 0x%X has the stray address 0x%X00", reg, registers_[reg]);
    return nullptr;
  }
  // The key is the register's value, so two registers with the same address share one entry.
  auto found = programs_.find(registers_[reg]);
  if (found == programs_.end()) {
    if (programs_.size() >= kHeldPrograms) {
      // The programs that this draw has found already are in use, and no other was used later.
      const auto oldest =
          std::ranges::min_element(programs_, {}, [](const auto& entry) { return entry.second.lastDraw; });
      // An entry stamped with the current draw may already be bound by `load`, and erasing it
      // would leave that pointer dangling.
      if (oldest->second.lastDraw != drawNumber_) {
        programs_.erase(oldest);
        --gpu_.counters().programsHeld;
      }
    }
    found = programs_.emplace(registers_[reg], HeldProgram{}).first;
    ++gpu_.counters().programsHeld;
  }
  HeldProgram& held = found->second;
  held.lastDraw = drawNumber_;
  // Changed code is decoded again into the same entry, which raises the count of decodes but not
  // that of held programs.
  if (!held.program || !held.program->matches(code)) {
    const bool narrow = IsLateYoltFamily(gpu_.config().chipFamily);
    held.program = ShaderProgram::decode(code, narrow ? yolt::AluLayout::Narrow : yolt::AluLayout::Wide, gpu_.faults());
    ++gpu_.counters().programDecodes;
  }
  return held.program.get();
}

void DrawEngine::draw(DrawCall call, bool grouped) {
  call.topology = static_cast<Topology>(registers_[reg::kPrimitiveType]);
  if (call.topology == Topology::None || call.count == 0) return;
  if (grouped) call.patches = DecodePatches(registers_, call.topology);
  // The count is 64 bits wide so that the product below cannot wrap past the limit: 65536 vertices
  // times 65536 instances would be 0 in 32 bits.
  const uint64_t shaded =
      call.patches ? uint64_t{CountPatches(call)} * PatchPattern::PointCount(*call.patches) : call.count;
  if (!IsDrawable(call.topology) || shaded * call.instances > kMaxVertices) {
    return gpu_.faults().record("a draw of %u x %u vertices of primitive type 0x%X", call.instances, call.count,
                                ToUnderlying(call.topology));
  }
  call.stippleCount = &stippleCount_;
  call.minIndex = registers_[reg::kMinIndex];
  call.maxIndex = registers_[reg::kMaxIndex];
  if (registers_[reg::kRestartEnable] & 1) call.restartIndex = registers_[reg::kRestartIndex];
  // Counted from here on, even if the state or a program then stops the draw; the calls turned
  // away above are not.
  ++gpu_.counters().draws;

  // The raster state has to be decoded first, as `DecodeFragmentState` reads its sample count and
  // narrows its scissor to the targets.
  DrawState state{DecodeRasterState(registers_, gpu_.config().chipFamily), DecodePixelInputs(registers_), {}};
  if (!DecodeFragmentState(registers_, gpu_, surfaces_, state)) return;
  const bool shadesPixels = state.fragment.operation == PixelOperation::Shade;
  // Without a pixel program nothing reads the varyings, so the inputs are cleared before
  // `BoundPrograms` takes their count.
  if (!shadesPixels) state.inputs = {};

  // Many contexts never draw, and the cores are large.
  if (!vertexCore_) vertexCore_ = std::make_unique<ShaderCore>(gpu_.faults());
  if (!pixelCore_) pixelCore_ = std::make_unique<ShaderCore>(gpu_.faults());
  // Has to come before `load`, which stamps the programs it finds with this number.
  ++drawNumber_;
  BoundPrograms programs(*this, state.inputs.varyingCount);
  if (!programs.load(shadesPixels)) return;
  const std::optional<TexelCopy> copy = shadesPixels ? programs.texelCopy() : std::nullopt;
  const uint64_t passed = RunPipeline(state, programs, call, gpu_, copy ? &*copy : nullptr);
  passedSamples_ += passed;
  gpu_.counters().samplesPassed += passed;
}

}  // namespace vek::gpu
