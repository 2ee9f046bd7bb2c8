#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/pipeline/draw_state.h"
#include "gpu/vorn/vertex/vertex_core.h"
#include "gpu/vorn/vorn_register_file.h"

namespace vek::gpu::vorn {

/// The vertex unit of a Vorn context: the memory behind its port (code, constants and clip planes), its flow store,
/// and the core that runs the bound program. The command processor hands it every register write.
class VertexUnit {
 public:
  VertexUnit(Gpu& gpu, const RegisterFile& registers);
  ~VertexUnit();

  /// After `registers` holds the value.
  void written(uint32_t address, uint32_t value);

  /// The program that the registers bind, decoded when its words or records have changed; null after a fault,
  /// which is recorded.
  const VertexProgram* program();
  /// The constants of the next run, as the port and the registers left them.
  const VertexBindings& bindings();
  VertexCore& core() { return *core_; }
  /// The user clip planes, as the port left them.
  std::array<Float4, kUserPlanes> clipPlanes() const;
  bool bypassed() const { return reg::vertex_bypass::BypassProgram::get(registers_[reg::kVertexBypass]); }
  const VertexUnitTraits& traits() const { return traits_; }

 private:
  void writePort(uint32_t value);
  void writeFlow(uint32_t value);

  Gpu& gpu_;
  const RegisterFile& registers_;
  VertexUnitTraits traits_;
  uint32_t constantBase_;
  std::vector<uint32_t> memory_;
  uint32_t portVector_ = 0;
  uint32_t portDword_ = 0;
  uint32_t flowRecords_ = 0;
  std::vector<uint32_t> flowWords_;
  bool codeChanged_ = true;
  std::optional<VertexProgram> program_;
  std::array<uint32_t, vertex::kLoopConstants> loopConstants_{};
  VertexBindings bindings_;
  std::unique_ptr<VertexCore> core_;
};

}  // namespace vek::gpu::vorn
