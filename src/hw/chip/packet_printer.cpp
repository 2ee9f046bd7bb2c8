/*
 * Turns command packets into text, one line each. The top two bits of the header choose the form:
 * a register write, a lone filler or reserved dword, or a named command. PrintStream hands
 * DataDwordsOf and PrintPacket to the shared PrintPackets, so packet lengths come from the
 * headers.
 */
#include "hw/chip/packet_printer.h"

#include <algorithm>

#include "hw/chip/packets.h"
#include "hw/chip/stream_printer.h"

namespace vek::pm4 {
namespace {

using enum Opcode;

constexpr NamedOpcode<Opcode> kNames[] = {
    {Nop, "NOP"},
    {PredExec, "PRED_EXEC"},
    {Start3dCmdbuf, "START_3D_CMDBUF"},
    {IndexBase, "INDEX_BASE"},
    {ContextControl, "CONTEXT_CONTROL"},
    {DrawIndexOffset, "DRAW_INDEX_OFFSET"},
    {IndexType, "INDEX_TYPE"},
    {DrawIndex, "DRAW_INDEX"},
    {DrawIndexAuto, "DRAW_INDEX_AUTO"},
    {DrawIndexImmediate, "DRAW_INDEX_IMMEDIATE"},
    {NumInstances, "NUM_INSTANCES"},
    {MemSemaphore, "MEM_SEMAPHORE"},
    {CopyData, "COPY_DATA"},
    {WaitRegMem, "WAIT_REG_MEM"},
    {MemWrite, "MEM_WRITE"},
    {IndirectBuffer, "INDIRECT_BUFFER"},
    {CpDma, "CP_DMA"},
    {EventWrite, "EVENT_WRITE"},
    {EventWriteEop, "EVENT_WRITE_EOP"},
    {LoadConfigReg, "LOAD_CONFIG_REG"},
    {LoadContextReg, "LOAD_CONTEXT_REG"},
    {LoadAluConst, "LOAD_ALU_CONST"},
    {LoadBoolConst, "LOAD_BOOL_CONST"},
    {LoadLoopConst, "LOAD_LOOP_CONST"},
    {LoadResource, "LOAD_RESOURCE"},
    {LoadSampler, "LOAD_SAMPLER"},
    {LoadCtlConst, "LOAD_CTL_CONST"},
    {SetConfigReg, "SET_CONFIG_REG"},
    {SetContextReg, "SET_CONTEXT_REG"},
    {SetAluConst, "SET_ALU_CONST"},
    {SetBoolConst, "SET_BOOL_CONST"},
    {SetLoopConst, "SET_LOOP_CONST"},
    {SetResource, "SET_RESOURCE"},
    {SetSampler, "SET_SAMPLER"},
    {SetCtlConst, "SET_CTL_CONST"},
    {SurfaceBaseUpdate, "SURFACE_BASE_UPDATE"},
    {SetContextRegAlt, "SET_CONTEXT_REG_ALT"},
};

}  // namespace

std::string PrintPacket(std::span<const uint32_t> packet) {
  // The span must hold at least the header, since it is read without a check.
  const uint32_t header = packet[0];
  std::span<const uint32_t> data = packet.subspan(1);
  std::string line;
  if (TypeOf(header) == PacketType::Registers) {
    // The header 0x00012010 gives "REGISTERS 2010:", and its two data dwords follow as values.
    line = HexText("REGISTERS %04X:", FirstRegisterOf(header));
  } else if (TypeOf(header) != PacketType::Command) {
    line = header == kFiller ? "FILLER" : HexText("RESERVED %08X", header);
  } else {
    const Opcode opcode = OpcodeOf(header);
    line = OpcodeText(kNames, opcode);
    // SetContextRegAlt has no row in kRegisterSpaces, so it is looked up as SetContextReg while
    // the line keeps its own name. Load packets match nothing here, and their data stay raw.
    const auto space =
        std::ranges::find(kRegisterSpaces, opcode == SetContextRegAlt ? SetContextReg : opcode, &RegisterSpace::set);
    if (space != std::end(kRegisterSpaces) && !data.empty()) {
      // The first data dword is an offset into the space: 0x200 in the context space prints as
      // A200. It is then dropped so that the loop below doesn't print it again as a value.
      line += HexText(" %04X:", space->base + data[0]);
      data = data.subspan(1);
    }
  }
  for (uint32_t dword : data) line += HexText(" %08X", dword);
  return line;
}

std::string PrintStream(std::span<const uint32_t> stream) {
  return PrintPackets(stream, DataDwordsOf, [](std::span<const uint32_t> packet) { return PrintPacket(packet); });
}

}  // namespace vek::pm4
