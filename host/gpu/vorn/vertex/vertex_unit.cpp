/*
 * Collects what register writes load into the vertex unit and turns it into a decoded program and
 * its constants. Port and flow writes land in plain word stores, and those that touch code only
 * set `codeChanged_`. Decoding waits until `program` is called, so a program loaded word by word
 * is decoded once, when a draw needs it. `constantBase_` divides the port's memory: code lies
 * below it, float constants start at it.
 */
#include "gpu/vorn/vertex/vertex_unit.h"

#include <bit>
#include <cstring>
#include <string>

#include "hw/chip/chip_family.h"

namespace vek::gpu::vorn {
namespace {

constexpr uint32_t kFlowRecordWords = sizeof(vertex::FlowRecord) / 4;

}  // namespace

VertexUnit::VertexUnit(Gpu& gpu, const RegisterFile& registers)
    : gpu_(gpu),
      registers_(registers),
      constantBase_(reg::VertexConstantBase(IsWideVornFamily(gpu.config().chipFamily))),
      memory_(4 * reg::kVertexMemoryVectors),
      core_(std::make_unique<VertexCore>(gpu.faults())) {
  // The traits are set in the body because `traits_` is declared before `constantBase_`, and an
  // initialiser would read that too early.
  const bool wide = IsWideVornFamily(gpu.config().chipFamily);
  traits_ = {.predication = wide, .maxInstructions = constantBase_};
}

VertexUnit::~VertexUnit() = default;

std::array<Float4, kUserPlanes> VertexUnit::clipPlanes() const {
  const size_t base = 4 * size_t{reg::VertexClipPlaneBase(IsWideVornFamily(gpu_.config().chipFamily))};
  std::array<Float4, kUserPlanes> planes{};
  // Memory keeps raw words, so each component is reinterpreted bit for bit, not converted from an
  // integer.
  for (unsigned p = 0; p < kUserPlanes; ++p)
    for (unsigned c = 0; c < 4; ++c) planes[p][c] = std::bit_cast<float>(memory_[base + 4 * p + c]);
  return planes;
}

void VertexUnit::written(uint32_t address, uint32_t value) {
  switch (address) {
    // Only the position within the vector goes back to 0; the vector index stays.
    case reg::kVertexPortReset: portDword_ = 0; return;
    case reg::kVertexPortIndex:
      portVector_ = value;
      portDword_ = 0;
      return;
    case reg::kVertexPortData: return writePort(value);
    case reg::kVertexFlowCount:
      if (value > vertex::kFlowBlockRecords)
        gpu_.faults().record("a Vorn vertex program has %u flow records, more than the unit's %u", value,
                             vertex::kFlowBlockRecords);
      // The count is clamped even after the fault, and the old records are dropped, so the words
      // that follow fill the store from its start.
      flowRecords_ = std::min(value, vertex::kFlowBlockRecords);
      flowWords_.clear();
      codeChanged_ = true;
      return;
    case reg::kVertexFlowData: return writeFlow(value);
    case reg::kVertexProgramSpan: codeChanged_ = true; return;
    default: return;
  }
}

void VertexUnit::writePort(uint32_t value) {
  if (portVector_ >= reg::kVertexMemoryVectors) {
    gpu_.faults().record("the Vorn vertex port writes vector %u, past the unit's %u", portVector_,
                         reg::kVertexMemoryVectors);
    return;
  }
  // Writes advance by themselves: after index 5, four values fill words 20 to 23, and the fifth
  // goes to word 24, in vector 6.
  memory_[4 * portVector_ + portDword_] = value;
  // Uploading constants leaves the decoded program valid, so draws that change only constants do
  // not decode again.
  if (portVector_ < constantBase_) codeChanged_ = true;
  if (++portDword_ == 4) {
    portDword_ = 0;
    ++portVector_;
  }
}

void VertexUnit::writeFlow(uint32_t value) {
  if (flowWords_.size() >= kFlowRecordWords * flowRecords_)
    return gpu_.faults().record("the Vorn vertex flow store takes more words than its count of %u records says",
                                flowRecords_);
  flowWords_.push_back(value);
  codeChanged_ = true;
}

const VertexProgram* VertexUnit::program() {
  if (!codeChanged_) return program_ ? &*program_ : nullptr;
  // Cleared before the checks, so a bad program records its fault once and later calls return null
  // until its words, records or span change. A new decode replaces the object that earlier
  // pointers refer to.
  codeChanged_ = false;
  program_.reset();
  const uint32_t span = registers_[reg::kVertexProgramSpan];
  const uint32_t start = reg::vertex_program_span::Start::get(span);
  const uint32_t last = reg::vertex_program_span::Last::get(span);
  // `last` is inclusive: a span from 4 to 6 gives three instructions, copied from word 16 on.
  if (last < start || last >= constantBase_) {
    gpu_.faults().record("the Vorn vertex program runs from %u to %u, outside the %u vectors of code", start, last,
                         constantBase_);
    return nullptr;
  }
  if (flowWords_.size() != kFlowRecordWords * flowRecords_) {
    gpu_.faults().record("the Vorn vertex flow store holds %zu words of the %u records that its count says",
                         flowWords_.size(), flowRecords_);
    return nullptr;
  }
  std::vector<vertex::Instruction> code(last - start + 1);
  std::memcpy(static_cast<void*>(code.data()), memory_.data() + 4 * size_t{start}, code.size() * sizeof code[0]);
  std::vector<vertex::FlowRecord> records(flowRecords_);
  if (!records.empty())
    std::memcpy(static_cast<void*>(records.data()), flowWords_.data(), records.size() * sizeof records[0]);
  std::string fault;
  program_ = VertexProgram::Decode(code, records, traits_, fault);
  if (!program_) gpu_.faults().record("a Vorn vertex program cannot run: %s", fault.c_str());
  return program_ ? &*program_ : nullptr;
}

const VertexBindings& VertexUnit::bindings() {
  // Loop constants are gathered on each call, as their registers lie 4 apart, while the float
  // constants are passed as a view into `memory_`.
  for (uint32_t i = 0; i < loopConstants_.size(); ++i)
    loopConstants_[i] = registers_[reg::kVertexLoopConstants + 4 * i];
  bindings_ = {.constants = std::span(memory_).subspan(4 * size_t{constantBase_}, 4 * vertex::kFloatConstants),
               .loopConstants = loopConstants_,
               .booleanConstants = registers_[reg::kVertexBooleanConstants]};
  return bindings_;
}

}  // namespace vek::gpu::vorn
