#include <algorithm>
#include <bit>
#include <map>
#include <utility>
#include <vector>

#include "base/bits.h"
#include "shader/patch/patcher.h"

namespace vek::shader {
namespace {

using namespace il;
using enum RegisterType;

constexpr int kFront = 0, kBack = 1;

/// The hardware has no negative offsets, so an address is loaded with the lowest offset that is read through it
/// added, and the reads are moved up by as much. Without flow control each load has a bias of its own.
class AddressBiases {
 public:
  AddressBiases(const Program& program, bool hasFlow) : hasFlow_(hasFlow) {
    for (const Instruction& instruction : program.instructions) {
      for (const Source& source : instruction.sources()) {
        if (int* bias = find(source.reg)) *bias = std::min(*bias, source.reg.number);
      }
      advance(instruction);
    }
    loads_.clear();
  }

  /// Null unless the register is addressed through an address register.
  int* find(const Register& reg) {
    if (!reg.relative || reg.relative->from != RelativeIndex::From::Address || reg.element) return nullptr;
    return &of(reg.relative->number, ToUnderlying(reg.relative->component));
  }
  int& of(int address, unsigned component) { return biases_[{address, component, loads_[{address, component}]}]; }

  /// To be called for each instruction in turn, once its sources are dealt with.
  void advance(const Instruction& instruction) {
    if (instruction.opcode != Opcode::Mova || hasFlow_) return;
    for (unsigned c : SetBits(instruction.dest.changedMask())) ++loads_[{instruction.dest.reg.number, c}];
  }

 private:
  bool hasFlow_;
  std::map<std::pair<int, unsigned>, int> loads_;
  std::map<std::tuple<int, unsigned, int>, int> biases_;
};

class VertexPatcher final : public IlPatcher {
 public:
  using IlPatcher::IlPatcher;

 private:
  /// The temporary that holds an output, if anything writes it.
  using Output = std::optional<Register>;

  void emitPrologue() override {
    const auto take = [&](const Register& output) {
      return info_.writtenComponents(output) ? Output(redirectOutput(output)) : std::nullopt;
    };
    position_ = take({Pos});
    pointSize_ = take({Sprite});
    fog_ = take({Fog});
    for (int face : {kFront, kBack}) {
      primary_[face] = take({PriColor, face});
      secondary_[face] = take({SecColor, face});
    }
    for (int set = 0; set < kProgramTexCoordSets; ++set) texCoords_[set] = take({TexCoord, set});
    // The program's own varyings are divided by w beside the texture sets, and only then.
    if (dividesByW()) {
      for (int n : SetBits(info_.written(Interp))) varyings_.emplace_back(n, *take({Interp, n}));
    }
    if (isYolt() && info_.read(Index)) out_.emit(Opcode::FToI, redirect({Index}), Register{Index});
  }

  void copy(Instruction instruction) override {
    for (Source& source : instruction.sources()) {
      if (const int* bias = biases_.find(source.reg)) source.reg.number -= *bias;
    }
    biases_.advance(instruction);
    if (instruction.opcode == Opcode::Mova) biasAddress(instruction);
    IlPatcher::copy(std::move(instruction));
  }

  void biasAddress(Instruction& load) {
    Vec4 bias{};
    for (unsigned c : SetBits(load.dest.resultMask()))
      bias[c] = static_cast<float>(biases_.of(load.dest.reg.number, c));
    if (bias == Vec4{}) return;
    // The sum of a fraction and the bias could round up to the next whole number.
    const Register address = allocateTemporary();
    const Dest dest = address.masked(load.dest.resultMask());
    out_.emit(load.control & kMovaRounds ? Opcode::Rnd : Opcode::Flr, dest, load.source[0]);
    out_.emit(Opcode::Add, dest, address, literal(bias));
    load.source[0] = address;
  }

  void emitEpilogue() override {
    if (options_.vertexFog) computeFog(*options_.vertexFog);
    if (isYolt() && !info_.read(Vertex)) keepOneInputAlive();
    if (position_) out_.mov(Register{Pos}, *position_);
    if (pointSize_ && options_.writesPointSize) emitPointSize(*pointSize_);
    const bool anyColor = emitColors();
    const bool anyTexCoord = emitTexCoords();
    if (!isYolt() && !anyColor && !anyTexCoord) out_.mov(Register{PriColor}, kZero);
  }

  /// The rasteriser draws a square of the size given; an aliased point is at least a pixel, and whole pixels wide.
  void emitPointSize(const Register& size) {
    if (options_.roundsPointSize) {
      const Dest rounded = size.masked(kMaskX);
      out_.emit(Opcode::Add, rounded, size, literal({0.5f, 0, 0, 0}));
      out_.emit(Opcode::Flr, rounded, size);
      out_.emit(Opcode::Max, rounded, size, kOne);
    }
    out_.mov(Register{Sprite}.masked(kMaskX), size);
  }

  Register input(int number) {
    const uint32_t bit = number < IlProgramInfo::kRecordedRegisters ? 1u << number : 0;
    if (!(std::exchange(declaredInputs_, declaredInputs_ | bit) & bit)) out_.declareVertexInput(number);
    return {Vertex, number};
  }

  /// A vertex program that fetches nothing does not start.
  void keepOneInputAlive() {
    for (int set = kProgramTexCoordSets - 1; set >= 0; --set) {
      if (texCoords_[set] || options_.patternSlot == set || options_.fogSlot == set) continue;
      texCoords_[set] = input(0);
      return;
    }
  }

  Source fogDistance(const VertexFog& fog, const Register& scratch) {
    const VertexInputMap& inputs = program_.inputs;
    if (fog.fromCoordinate) return fog_ ? *fog_ : inputs.fogCoordinate ? input(*inputs.fogCoordinate) : kZero;
    if (!inputs.position) return position_ ? position_->swizzled("w").abs() : kZero;
    out_.emit(Opcode::Dp4, scratch.masked(kMaskX), input(*inputs.position),
              stateConstant(TrackedMatrixRow(TrackedGroup::Modelview, 0, MatrixVariant::Plain, 2)));
    return Source(scratch).abs();
  }

  Register orZeroed(Output& output) {
    if (!output) out_.mov(*(output = allocateTemporary()), kZero);
    return *output;
  }

  /// The fixed fragment stage blends with the factor in the fog coordinate where it was given a set for it, and in
  /// the secondary alpha where every set draws a texture. Which sets the program writes does not decide it: the fog
  /// set takes the place of a coordinate that the stage does not read.
  void computeFog(const VertexFog& fog) {
    const Register scratch = allocateTemporary();
    const Source factor = emitFogFactor(fog.mode, fogDistance(fog, scratch));

    if (options_.fogSlot && !options_.fogPerFragment && options_.fixedFragmentStage) {
      out_.mov(orZeroed(fog_).masked(kMaskX), factor);
    } else {
      out_.mov(orZeroed(secondary_[kFront]).masked(kMaskW), factor);
    }
    if (primary_[kBack] || secondary_[kBack]) out_.mov(orZeroed(secondary_[kBack]).masked(kMaskW), factor);
  }

  bool emitColors() {
    if (!options_.writesBackColors) primary_[kBack] = secondary_[kBack] = std::nullopt;
    // The rasteriser takes back colours only beside the front ones.
    if (primary_[kBack] || secondary_[kBack]) {
      for (Output* color : {&primary_[kFront], &secondary_[kFront], &primary_[kBack]}) orZeroed(*color);
    } else if (!isYolt() && secondary_[kFront]) {
      // A Vorn rasteriser that takes a secondary colour takes all four and chooses by the facing, so the back faces
      // repeat the front ones.
      primary_[kBack] = orZeroed(primary_[kFront]);
      secondary_[kBack] = secondary_[kFront];
    }

    // An index keeps the bits that the target holds: it is taken modulo the index range, rounded there as the target
    // rounds it, and brought into the target's [0, 1].
    std::optional<Register> indexTerms;
    if (const int bits = options_.colorIndexBits) {
      const auto range = static_cast<float>(uint64_t{1} << bits), largest = static_cast<float>(LowMask(bits));
      indexTerms = literal({1 / range, 0.5f / range, range / largest, -0.5f / largest});
    }
    bool any = false;
    const auto emit = [&](const Register& output, const Output& color) {
      if (!color) return;
      const Dest dest = Dest(output).saturated(isYolt() && options_.clampsVertexColors);
      out_.mov(dest, *color);
      if (indexTerms) {
        const Register wrapped = allocateTemporary();
        out_.emit(Opcode::Mad, wrapped.masked(kMaskX), *color, indexTerms->swizzled("x"), indexTerms->swizzled("y"));
        out_.emit(Opcode::Frc, wrapped.masked(kMaskX), wrapped);
        out_.emit(Opcode::Mad, dest.masked(kMaskX), wrapped, indexTerms->swizzled("z"), indexTerms->swizzled("w"));
      }
      any = true;
    };
    for (int face : {kFront, kBack}) {
      emit({PriColor, face}, primary_[face]);
      emit({SecColor, face}, secondary_[face]);
    }
    return any;
  }

  bool emitTexCoords() {
    std::array<std::optional<Source>, kProgramTexCoordSets> values;
    std::copy(texCoords_.begin(), texCoords_.end(), values.begin());
    const auto assign = [&](std::optional<uint8_t> set, std::optional<Source> value) {
      if (set && *set < values.size()) values[*set] = value;
    };

    const bool divides = dividesByW();
    if (position_ && divides) assign(options_.positionSlot, position_->swizzled("xyz1"));
    if (position_ && !divides && !options_.usesPattern) assign(options_.positionSlot, *position_);
    if (fog_) assign(options_.fogSlot, *fog_);
    if (divides) {
      assign(options_.patternSlot, std::nullopt);
      const Register reciprocal = allocateTemporary();
      out_.emit(Opcode::Rcp, reciprocal, *position_);
      for (std::optional<Source>& value : values) {
        if (!value) continue;
        const Register product = allocateTemporary();
        out_.emit(Opcode::Mul, product, *value, reciprocal);
        value = product;
      }
      for (const auto& [number, varying] : varyings_)
        out_.emit(Opcode::Mul, Register{Interp, number}, varying, reciprocal);
    }
    // On Yolt the set only has to exist: the rasteriser fills it, or nothing reads it.
    if (const auto set = options_.patternSlot; options_.usesPattern && position_ && set && *set < values.size()) {
      if (isYolt() ? !values[*set] : !chip_.generatesPatternCoordinates) values[*set] = *position_;
    }

    bool any = false;
    for (int set = 0; set < kProgramTexCoordSets; ++set) {
      if (values[set]) out_.mov(Register{TexCoord, set}, *values[set]);
      any |= values[set].has_value();
    }
    return any;
  }

  /// While the rasteriser makes pattern coordinates it interpolates every set linearly, so they leave divided by w
  /// and the fragment stage multiplies them back.
  bool dividesByW() const { return !isYolt() && options_.divideTexCoordsByW && position_; }

  AddressBiases biases_{program_.il, info_.flowInstructions > 0};
  uint32_t declaredInputs_ = info_.declared(Vertex);
  Output position_, pointSize_, fog_;
  std::array<Output, 2> primary_, secondary_;
  std::array<Output, kProgramTexCoordSets> texCoords_;
  std::vector<std::pair<int, Register>> varyings_;
};

}  // namespace

ProgramStatus PatchVertexProgram(const CompilerChipInfo& chip, const ProgramCompileRecord& options,
                                 StageProgram& program, ShaderInfoRecord& result, IlStorage& storage) {
  return VertexPatcher(chip, options, program, result).patch(storage);
}

}  // namespace vek::shader
