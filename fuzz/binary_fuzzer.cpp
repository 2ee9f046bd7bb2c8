// A shader binary, through the readers of the compile manager and of the device layer.

#include "device/program/noted_binary.h"
#include "fuzzer.h"
#include "hw/chip/program_record.h"
#include "shader/compiled_program.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek;
  const auto bytes = std::as_bytes(std::span(data, size));
  shader::CompileStatusRecord record;
  // The record gets its own copy, which it can give away while the other readers go on using the
  // input.
  record.binary.assign(bytes.begin(), bytes.end());
  const shader::CompiledProgram program(std::move(record));

  device::ParseProgramBinary(bytes);
  if (device::IsNotedBinary(bytes)) device::BuildNotedFragmentLists(bytes);
  if (const auto contents = shader::ReadShaderBinary(bytes)) {
    // The same code is read as both stages' records, whichever stage the binary names.
    yolt::ReadCodeSection<yolt::VertexStageRecord>(contents->code);
    yolt::ReadCodeSection<yolt::PixelStageRecord>(contents->code);
    // Only that the rewritten binary can be read is required, not that its bytes equal the
    // input's.
    fuzz::Require(shader::ReadShaderBinary(shader::WriteShaderBinary(*contents)).has_value(),
                  "a rewritten binary does not read back");
  }
  return 0;
}
