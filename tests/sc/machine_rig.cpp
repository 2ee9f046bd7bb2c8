/*
 * Compiles an il::Program for the device class under test, runs the machine code on a software
 * core and compares each lane with an IlReference run of the same program. matchesReference()
 * drives the sequence: compile() fills output, run() loads constants and inputs and executes, then
 * result() and killed() read back what the core holds. Vorn vertex, Vorn pixel and yolt programs
 * take separate paths but draw on the same input() values. run(), listing() and result() read
 * output, so compile() has to come first. Failure messages carry the listing and any IR text
 * gathered by afterPass().
 */
#include "sc/machine_rig.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "gpu/hand_assembler.h"
#include "hw/chip/isa/disassembler.h"
#include "hw/chip/vorn/pixel_printer.h"
#include "hw/chip/vorn/vertex_printer.h"
#include "hw/vorn_pixel_loader.h"
#include "il/codec.h"
#include "il/disassemble.h"
#include "sc/ir/printer.h"
#include "sc/ir/verifier.h"
#include "support/il_cases.h"

namespace vek::test {
namespace {

using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;

// Bounds both the streams fetched in run() and the inputs given to the reference, so the two sides
// see the same inputs 0 to 15.
constexpr int kInputs = 16;

/// The families whose pixel units are of the classes of Vorn devices 1, 2 and 3.
uint32_t PixelFamilyOf(DeviceClass deviceClass) {
  return deviceClass == DeviceClass::Vorn3 ? 10 : deviceClass == DeviceClass::Vorn2 ? 4 : 0;
}

// Yields an empty list when the section cannot be read, so listing() can still be used inside a
// failure message.
std::vector<vorn::PixelInstruction> PixelRecordsOf(const std::vector<uint32_t>& code) {
  const auto section = vorn::PixelProgramSection::Read(std::as_bytes(std::span(code)));
  std::vector<vorn::PixelInstruction> records;
  if (!section) return records;
  for (size_t i = 0; i < section->head.instructionCount; ++i) records.push_back(section->instruction(i));
  return records;
}

/// The vertices of a lane pair belong to one primitive.
int PrimitiveOf(unsigned lane) { return static_cast<int>(lane / 2 + 1); }

// Constants as raw bits: float slot n occupies words 4n to 4n+3, and boolean slot n is bit n of
// one word. Slots that nothing fills stay zero.
struct LoadedConstants {
  std::vector<uint32_t> floats = std::vector<uint32_t>(4 * kConstantPoolSize);
  std::array<uint32_t, 32> loops{};
  uint32_t booleans = 0;
};

// Literals are written after the test's constants, so a literal wins when both use a slot. There
// may be at most kConstantPoolSize constants, as the copy has no bounds check of its own.
LoadedConstants Load(const std::vector<Vec4>& constants, const std::vector<LiteralConstant>& literals) {
  LoadedConstants loaded;
  // Flattens the vectors: word 6 comes from constants[1][2]. The bit cast keeps the exact pattern
  // instead of converting to an integer.
  for (size_t i = 0; i < 4 * constants.size(); ++i) loaded.floats[i] = std::bit_cast<uint32_t>(constants[i / 4][i % 4]);
  for (const auto& [kind, slot, bits] : literals) {
    if (kind == ConstantKind::Float) std::copy(bits.begin(), bits.end(), &loaded.floats[4 * slot]);
    // Packs the low bytes of the first three words and ignores the fourth: {4, 1, 2} becomes
    // 0x020104.
    if (kind == ConstantKind::Int)
      loaded.loops[slot] = (bits[0] & 0xFF) | (bits[1] & 0xFF) << 8 | (bits[2] & 0xFF) << 16;
    // Any nonzero word counts as true, so a true literal in slot 3 sets bit 3 (value 8). The slot
    // must be below 32.
    if (kind == ConstantKind::Bool) loaded.booleans |= uint32_t{bits[0] != 0} << slot;
  }
  return loaded;
}

}  // namespace

// The graph is verified before the hooks run and dumped after them, so the dump shows the graph as
// a hook left it.
void MachineRig::afterPass(const char* pass, sc::FlowGraph& graph) {
  const std::string_view name(pass);
  if (name == "TranslateIlProgram") translated = ToString(graph);
  // Once set, the flag stays set until the next compile(). It is updated before the check below,
  // so the graph that ScheduleInstructions produces is already exempt from verification.
  scheduled_ |= name == "ScheduleInstructions";
  // Only the first fault is kept, because it names the pass that broke the graph; later ones may
  // merely follow from it.
  if (!scheduled_ && fault_.empty()) {
    if (const std::string fault = sc::VerifyGraph(graph); !fault.empty())
      fault_ = std::string("after ") + pass + ": " + fault + "\n" + ToString(graph);
  }
  // The two "before" hooks are tied to the pass that precedes their moment: AllocateExports for
  // scheduling and ReplacePhis for register allocation. Renaming or reordering those passes
  // silently stops or shifts the hooks.
  if (name == "AllocateExports" && beforeScheduling) beforeScheduling(graph);
  if (name == "ScheduleInstructions" && afterScheduling) afterScheduling(graph);
  if (name == "ReplacePhis" && beforeAllocation) beforeAllocation(graph);
  if (name == "AllocateRegisters" && afterAllocation) afterAllocation(graph);
  if (name == "EmitMachineCode" && afterEmission) afterEmission(graph);
  // The variable only has to exist; its value is not looked at. Without it ir_ stays empty and
  // failure messages carry no pass dumps.
  if (std::getenv("VEK_TEST_PASSES")) ir_ += std::string("--- after ") + pass + "\n" + ToString(graph);
}

// True as soon as one block is something other than a simple, entry or exit block; a graph without
// blocks gives false.
bool HasFlow(const sc::FlowGraph& graph) {
  for (const sc::IRBlock* block : graph.blocks()) {
    if (!block->is(sc::BlockKind::Simple, sc::BlockKind::Entry, sc::BlockKind::Exit)) return true;
  }
  return false;
}

AssertionResult MachineRig::compile(const il::Program& program) {
  const il::Tokens tokens = il::Encode(program);
  request.tokens = tokens;
  // Everything left by an earlier compile is reset, so one rig can compile several programs. A
  // stale scheduled_ would switch verification off, and a stale fault_ would fail a good program.
  output = {};
  ir_.clear();
  translated.clear();
  fault_.clear();
  scheduled_ = false;
  const sc::CompileError error = context.compile(request, output);
  // A verifier fault fails the compile even when the compiler itself reports no error; the message
  // then shows error 0 followed by the fault text.
  if (error == sc::CompileError::None && fault_.empty()) return AssertionSuccess();
  return AssertionFailure() << "error " << int{ToUnderlying(error)} << " in\n"
                            << il::Disassemble(program) << fault_ << ir_;
}

std::string MachineRig::listing() const {
  if (!isVorn()) return yolt::Disassemble(output.code, layout());
  if (isVornPixel())
    return vorn::pixel::PrintPixelProgram(PixelRecordsOf(output.code),
                                          vorn::PixelUnitClassOf(PixelFamilyOf(host_.record.deviceClass)));
  const auto image = vorn::vertex::CodeImage::Read(std::as_bytes(std::span(output.code)));
  if (!image) return "no code image\n";
  std::vector<vorn::vertex::Instruction> code;
  std::vector<vorn::vertex::FlowRecord> flow;
  for (size_t i = 0; i < image->instructionCount(); ++i) code.push_back(image->instruction(i));
  for (size_t i = 0; i < image->flowRecordCount(); ++i) flow.push_back(image->flowRecord(i));
  return vorn::vertex::PrintVertexProgram(code, flow);
}

// Counts lines that contain the text, not occurrences: after a hit the search resumes at the end
// of that line. Two hits on one line and one on the next give 2. The text must be non-empty and
// must not begin with a line break, since the search resumes on the newline itself.
int MachineRig::count(std::string_view text) const {
  const std::string all = listing();
  int found = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, all.find('\n', at))) ++found;
  return found;
}

// Counts lines that start with a number followed by a one-character slot and a colon. "12 x: ADD"
// counts, while a following "y: MUL" does not because it has no number, so a group is counted once
// by its numbered line.
int MachineRig::aluGroups() const {
  std::istringstream lines(listing());
  int groups = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    int number = -1;
    std::string slot;
    if (words >> number >> slot && slot.size() == 2 && slot[1] == ':') ++groups;
  }
  return groups;
}

// Valid for yolt output only: with any other record std::get throws std::bad_variant_access.
const yolt::ProgramHead& MachineRig::head() const {
  const auto* vertex = std::get_if<yolt::VertexStageRecord>(&output.record);
  return vertex ? vertex->head : std::get<yolt::PixelStageRecord>(output.record).head;
}

void MachineRig::setRegister(unsigned reg, int inputNumber) {
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    for (unsigned c = 0; c < 4; ++c) core_->registerAt(reg)[c][lane] = input(inputNumber, lane)[c];
  }
}

/// Each input declaration says which temporary receives which channels of which texture coordinate.
AssertionResult MachineRig::runVornPixel() {
  // Below the unified class the compiler reports its literals in the unit's own float format.
  const bool unified = host_.record.deviceClass == DeviceClass::Vorn3;
  // Works on a copy, so output keeps the literals as compiled and the program can be run again
  // without converting them twice.
  std::vector<LiteralConstant> literals = output.literals;
  for (LiteralConstant& literal : literals) {
    // Integer and boolean literals are left as they are; only float literals use the unit's
    // format. Converting them here lets Load() build a pool in a single format.
    if (literal.kind != ConstantKind::Float || unified) continue;
    for (uint32_t& bits : literal.bits) bits = std::bit_cast<uint32_t>(vorn::pixel::FromPixelFloat(bits));
  }
  const LoadedConstants loaded = Load(constants, literals);
  std::vector<float> floats(loaded.floats.size());
  // The pool is held as words, but the pixel loader takes floats, so the bits are reinterpreted
  // without changing any value.
  std::transform(loaded.floats.begin(), loaded.floats.end(), floats.begin(),
                 [](uint32_t bits) { return std::bit_cast<float>(bits); });
  LoadedPixelProgram memory;
  const uint32_t family = PixelFamilyOf(host_.record.deviceClass);
  if (auto loadedOk =
          LoadPixelSection(family, std::as_bytes(std::span(output.code)),
                           {.floats = floats, .integers = loaded.loops, .booleans = loaded.booleans}, memory);
      !loadedOk)
    return loadedOk << "\n" << listing();
  const auto program = gpu::vorn::PixelProgram::Decode(*memory.memory, *memory.registers);
  // The fill has to precede the inputs below, which would otherwise be overwritten.
  for (unsigned reg = 0; reg < gpu::vorn::PixelCore::kTemporaries; ++reg) {
    for (gpu::LaneRow& row : pixelCore_->registerAt(reg)) gpu::FillLanes(row, -12345, kLanes);
  }
  for (const vorn::vertex::Declaration& declared : std::get<vorn::PixelStoredProgram>(output.record).inputs) {
    for (unsigned lane = 0; lane < kLanes; ++lane) {
      const Vec4 value = input(declared.usageIndex, lane);
      for (unsigned c = 0; c < 4; ++c) {
        // Here c is the channel of the temporary and the swizzle picks the input channel: mask
        // 0b0011 with swizzles 2 and 3 puts z in x and w in y. Channels outside the mask, or with
        // a swizzle of 4 or more, keep the fill value.
        if ((declared.channelMask() >> c & 1) && declared.swizzles[c] < 4)
          pixelCore_->registerAt(declared.value)[c][lane] = value[declared.swizzles[c]];
      }
    }
  }
  if (pixelCore_->run(program, this, kLanes)) return AssertionSuccess();
  return AssertionFailure() << faults_.messages().back() << "\n" << ir_ << listing();
}

AssertionResult MachineRig::runVorn() {
  if (isVornPixel()) return runVornPixel();
  const auto image = vorn::vertex::CodeImage::Read(std::as_bytes(std::span(output.code)));
  if (!image) return AssertionFailure() << "no code image";
  std::vector<vorn::vertex::Instruction> code;
  std::vector<vorn::vertex::FlowRecord> flow;
  for (size_t i = 0; i < image->instructionCount(); ++i) code.push_back(image->instruction(i));
  for (size_t i = 0; i < image->flowRecordCount(); ++i) flow.push_back(image->flowRecord(i));
  // Selects the limits handed to the decoder: predication and 1024 instructions for Vorn3, no
  // predication and 256 instructions for the other classes.
  const bool wide = host_.record.deviceClass == DeviceClass::Vorn3;
  const gpu::vorn::VertexUnitTraits traits{.predication = wide, .maxInstructions = wide ? 1024u : 256u};
  std::string fault;
  const auto program = gpu::vorn::VertexProgram::Decode(code, flow, traits, fault);
  if (!program) return AssertionFailure() << fault << "\n" << ir_ << listing();

  const LoadedConstants loaded = Load(constants, output.literals);
  const gpu::vorn::VertexBindings bindings{
      .constants = loaded.floats, .loopConstants = loaded.loops, .booleanConstants = loaded.booleans};
  // Inputs are written straight into the core, with each lane standing for one vertex. All four
  // channels are loaded whatever the declaration's mask says, unlike in runVornPixel().
  for (const vorn::vertex::Declaration& declared : std::get<vorn::vertex::VertexStoredProgram>(output.record).inputs) {
    for (unsigned lane = 0; lane < kLanes; ++lane) {
      for (unsigned c = 0; c < 4; ++c)
        vertexCore_->input(declared.value)[c][lane] = input(declared.usageIndex, lane)[c];
    }
  }
  if (vertexCore_->run(*program, bindings, kLanes)) return AssertionSuccess();
  return AssertionFailure() << faults_.messages().back() << "\n" << ir_ << listing();
}

/// An output that the pixel stage reads by its usage is where the program's declarations say each channel went.
std::optional<Vec4> MachineRig::vornResult(const il::Register& reg, unsigned lane) const {
  if (isVornPixel()) {
    // Only colors can be read back from a pixel program; any other register, or a color that was
    // not exported, gives no value, which result() turns into NaN.
    const gpu::LaneVector* color =
        reg.type == il::RegisterType::PColor ? pixelCore_->exported(static_cast<unsigned>(reg.number)) : nullptr;
    if (!color) return std::nullopt;
    return Vec4{(*color)[0][lane], (*color)[1][lane], (*color)[2][lane], (*color)[3][lane]};
  }
  if (reg.type == il::RegisterType::Pos) {
    const gpu::LaneVector& position = vertexCore_->output(0);
    return Vec4{position[0][lane], position[1][lane], position[2][lane], position[3][lane]};
  }
  if (reg.type != il::RegisterType::TexCoord) return std::nullopt;
  // Channels that no declaration covers stay NaN, which equals no float, so a missing output
  // cannot pass for a computed one.
  Vec4 value = {NAN, NAN, NAN, NAN};
  const auto generic = sc::MapInputUsageCode(sc::InputUsage::Generic);
  for (const vorn::vertex::Declaration& declared :
       std::get<vorn::vertex::VertexStoredProgram>(output.record).declarations) {
    // The loop goes on after a match because one coordinate may be spread over several
    // declarations, for instance xy in one and zw in another.
    if (declared.usage != generic || declared.usageIndex != reg.number) continue;
    for (unsigned c = 0; c < 4; ++c) {
      // Here c is the channel of the result and the swizzle picks the channel of the output
      // register: with bit 2 set and swizzles[2] equal to 0, z is read from the register's x.
      if (declared.channelMask() >> c & 1) value[c] = vertexCore_->output(declared.value)[declared.swizzles[c]][lane];
    }
  }
  return value;
}

/// The Vorn pixel unit holds its constants as 24-bit floats below the unified class.
Vec4 MachineRig::unitConstant(size_t n) const {
  // The round trip through the unit's format gives the reference the same rounding as the hardware
  // constant. Without it a value such as 0.1, which has no exact short form, would make correct
  // programs differ.
  Vec4 value = constants[n];
  if (!isVornPixel() || host_.record.deviceClass == DeviceClass::Vorn3) return value;
  for (float& c : value) c = vorn::pixel::FromPixelFloat(vorn::pixel::ToPixelFloat(c));
  return value;
}

// Bit n of the core's mask stands for lane n. Vorn vertex programs always report false.
bool MachineRig::killed(unsigned lane) const {
  if (isVornPixel()) return pixelCore_->killed() >> lane & 1;
  return !isVorn() && (core_->killed() >> lane & 1);
}

AssertionResult MachineRig::run() {
  if (isVorn()) return runVorn();
  const auto decode = [&](const std::vector<uint32_t>& code) {
    return gpu::ShaderProgram::decode(std::as_bytes(std::span(code)), layout(), faults_,
                                      yolt::ConstantReadsOfClass(static_cast<int>(output.deviceClass)));
  };
  // The bindings below hold only a raw pointer to the decoded program, so this owner must live
  // until the core has run. It may be null after a failed decode, which is checked just before the
  // run.
  const auto program = decode(output.code);
  const LoadedConstants loaded = Load(constants, output.literals);
  gpu::ShaderBindings bindings{.program = program.get(),
                               .runsQuads = output.kind == ProgramKind::Pixel,
                               .constants = loaded.floats,
                               .loopConstants = loaded.loops,
                               .booleanConstants = loaded.booleans,
                               .textures = this,
                               .vertices = this};
  for (const auto& [number, values] : constantBuffers)
    bindings.constantBuffers[number] = std::as_bytes(std::span(values));

  // Whatever the program reads without having written it must show.
  for (unsigned reg = 0; reg < yolt::select::kRegisterCount; ++reg) {
    for (gpu::LaneRow& row : core_->registerAt(reg)) gpu::FillLanes(row, -12345, kLanes);
  }
  std::vector<uint8_t> semantics;
  HandAssembler fetchCode;
  if (const auto* record = std::get_if<yolt::VertexStageRecord>(&output.record)) {
    for (unsigned lane = 0; lane < kLanes; ++lane) {
      // Register 0 carries the vertex index in x and the primitive number in z, both as integers.
      // They must agree with the Index and PrimitiveIndex values that matchesReference() sets:
      // lanes 0 to 3 are vertices 0 to 3 of primitives 1, 1, 2, 2.
      core_->registerAt(0)[0].setInteger(lane, static_cast<int>(lane));
      core_->registerAt(0)[2].setInteger(lane, PrimitiveOf(lane));
    }
    for (const yolt::VertexInput& declared : record->inputs) semantics.push_back(declared.index);
    // Builds one semantic fetch per input number. Stream n is encoded as buffer kFirstStream + n,
    // which fetch() subtracts again to find the input.
    for (uint8_t n = 0; n < kInputs; ++n) {
      const auto stream = static_cast<uint8_t>(yolt::buffer::kFirstStream + n);
      fetchCode.fetch(yolt::FlowOp::VertexClause,
                      {yolt::VertexFetch{.op = yolt::FetchOp::Semantic, .buffer = stream, .destRegister = n}});
    }
  } else {
    for (const auto& declared : std::get<yolt::PixelStageRecord>(output.record).inputs)
      setRegister(declared.slot, declared.index);
  }
  // The Return ends the fetch program. For a pixel program it is the only instruction, since the
  // inputs were already placed in registers.
  const auto fetchProgram = decode(fetchCode.flow(yolt::ControlWord{.op = yolt::FlowOp::Return}).words());
  bindings.fetchProgram = fetchProgram.get();
  bindings.inputSemantics = semantics;

  if (program && core_->run(bindings, kLanes)) return AssertionSuccess();
  return AssertionFailure() << faults_.messages().back() << "\n" << ir_ << listing();
}

bool MachineRig::sample(const gpu::TextureRequest& request, gpu::LaneVector& result) {
  // A test's own textures function takes over the whole request. matchesReference() always looks
  // up texel(), so the function must give the same values if the two are to be compared.
  if (textures) {
    textures(request, result);
    return true;
  }
  // Only the requested lanes are written; the others keep what result held before.
  for (unsigned lane : SetBits(request.lanes)) {
    const Vec4 value = texel(request.resource, (*request.coordinates[0])[lane], (*request.coordinates[1])[lane]);
    for (unsigned c = 0; c < 4; ++c) result[c][lane] = value[c];
  }
  return true;
}

bool MachineRig::fetch(const yolt::VertexFetch& fetch, const gpu::LaneRow& indices, gpu::LaneMask lanes,
                       gpu::LaneVector& result) {
  for (unsigned lane : SetBits(lanes)) {
    const auto index = static_cast<unsigned>(indices.integer(lane));
    // Buffer numbers from kFirstStream up are vertex streams and lower ones are constant buffers.
    // An unknown buffer or an index past its end throws std::out_of_range from at().
    const Vec4 value = fetch.buffer >= yolt::buffer::kFirstStream
                           ? input(fetch.buffer - yolt::buffer::kFirstStream, index)
                           : constantBuffers.at(fetch.buffer - yolt::buffer::kFirstConstantBuffer).at(index);
    for (unsigned c = 0; c < 4; ++c) result[c][lane] = value[c];
  }
  return true;
}

Vec4 MachineRig::result(const il::Register& reg, unsigned lane) const {
  if (isVorn()) return vornResult(reg, lane).value_or(Vec4{NAN, NAN, NAN, NAN});
  using yolt::ExportType;
  const gpu::LaneVector* values = nullptr;
  if (reg.type == il::RegisterType::Pos) values = core_->exported(ExportType::Position, yolt::target::kPosition);
  if (reg.type == il::RegisterType::PColor) values = core_->exported(ExportType::Pixel, reg.number);
  if (reg.type == il::RegisterType::TexCoord) {
    // The declaration links the coordinate number to the parameter slot it was exported in:
    // coordinate 2 declared in slot 0 is read from parameter 0. This needs a vertex record.
    for (const auto& declared : std::get<yolt::VertexStageRecord>(output.record).outputs) {
      if (declared.usage == yolt::Usage::Generic && declared.index == reg.number)
        values = core_->exported(ExportType::Parameter, declared.slot);
    }
  }
  if (!values) return {NAN, NAN, NAN, NAN};
  return {(*values)[0][lane], (*values)[1][lane], (*values)[2][lane], (*values)[3][lane]};
}

AssertionResult MachineRig::matchesReference(const il::Program& program, std::span<const il::Register> outputs) {
  if (auto compiled = compile(program); !compiled) return compiled;
  if (auto ran = run(); !ran) return ran;
  const auto inputType = program.stage == il::Stage::Vertex ? il::RegisterType::Vertex : il::RegisterType::TexCoord;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    // A new reference for every lane keeps registers and the kill state of one lane from reaching
    // the next.
    IlReference reference;
    reference.lookup = [](const il::Instruction& fetch, const std::array<Vec4, 3>& sources) {
      // The low byte of control is the resource number, so 0x0103 samples resource 3, using the
      // same texel() as sample().
      return texel(fetch.control & 0xFF, sources[0][0], sources[0][1]);
    };
    reference.fetchVertex = [&](unsigned stream, int32_t vertex) { return input(static_cast<int>(stream), vertex); };
    for (int n = 0; n < kInputs; ++n) reference.set({inputType, n}, input(n, lane));
    const auto vertex = static_cast<float>(lane);
    // The reference takes the vertex index as a float but the primitive number as integer bits:
    // lane 3 gets 3.0 and the integer 2.
    reference.set({il::RegisterType::Index}, {vertex, vertex, vertex, vertex});
    const auto primitive = static_cast<uint32_t>(PrimitiveOf(lane));
    reference.setBits({il::RegisterType::PrimitiveIndex}, {primitive, primitive, primitive, primitive});
    for (size_t n = 0; n < constants.size(); ++n)
      reference.set({il::RegisterType::ConstFloat, static_cast<int>(n)}, unitConstant(n));
    for (const auto& [number, values] : constantBuffers) {
      for (uint32_t n = 0; n < values.size(); ++n)
        reference.set({il::RegisterType::ConstBuffer, number, {}, n}, values[n]);
    }
    reference.run(program);

    const auto failure = [&](const std::string& what) {
      return AssertionFailure() << "lane " << lane << ": " << what << "\n"
                                << il::Disassemble(program) << ir_ << listing();
    };
    if (reference.killed != killed(lane)) return failure("the kill differs");
    // A killed lane has no meaningful outputs, so the empty span skips the comparison once both
    // sides agree on the kill.
    for (const il::Register& reg : reference.killed ? outputs.first(0) : outputs) {
      if (result(reg, lane) == reference.get(reg)) continue;
      // Exact equality is tried first; a tolerance applies only when the test has set nearly.
      if (nearly && NearlyEqual(result(reg, lane), reference.get(reg))) continue;
      return failure(testing::PrintToString(result(reg, lane)) + " instead of " +
                     testing::PrintToString(reference.get(reg)));
    }
  }
  return AssertionSuccess();
}

}  // namespace vek::test
