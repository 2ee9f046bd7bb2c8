#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jit/jit_context.h"
#include "jit/x86/x86_emitter.h"
#include "platform/memory.h"

namespace vek::jit::x86 {

/// An emitter over the test heap, set up for SSE2 code of either width.
class EmitterFixture {
 public:
  explicit EmitterFixture(bool is64, uint32_t tuningWord = 0);
  ~EmitterFixture();

  JitEmitter& emitter() { return emitter_; }
  /// One record's bytes, empty when the encoder refuses it.
  std::vector<uint8_t> encode(const JitInstr& record);
  /// Assembles the emitter's list into a fresh code buffer.
  std::vector<uint8_t> assemble();

 private:
  JitCallbacks callbacks_;
  JitEmitter emitter_;
};

/// objdump's Intel text of each encoding, in order; a failed run fails the test and gives nothing.
std::vector<std::string> Disassemble(const std::vector<std::vector<uint8_t>>& encodings, bool is64);
/// The text without operand sizes and segment names.
std::string WithoutSizes(const std::string& text);
std::string HexBytes(std::span<const uint8_t> bytes);

/// Code copied into pages that are written first and only then made executable.
class ExecutableCode {
 public:
  explicit ExecutableCode(std::span<const uint8_t> code);
  template <class F>
  F entry(size_t offset = 0) const {
    return reinterpret_cast<F>(pages_.data() + offset);
  }
  explicit operator bool() const { return static_cast<bool>(pages_); }

 private:
  platform::Pages pages_;
};

}  // namespace vek::jit::x86
