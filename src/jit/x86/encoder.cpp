// Turns instruction records into bytes: two passes, the second writing the branches' final displacements.
#include <bit>
#include <cstring>

#include "jit/x86/x86_emitter.h"

namespace vek::jit::x86 {
namespace {

/// The long NOP of each length from 1 to 8; longer ones repeat a prefix or pair two of them.
constexpr uint8_t kLongNops[9][9] = {
    {},
    {0x90},
    {0x66, 0x90},
    {0x0F, 0x1F, 0x00},
    {0x0F, 0x1F, 0x40, 0x00},
    {0x0F, 0x1F, 0x44, 0x00, 0x00},
    {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
    {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
    {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
};

/// Writes one long NOP of 1 to 15 bytes.
uint8_t* PutLongNop(uint8_t* out, unsigned n) {
  const auto put = [&](unsigned k) {
    std::memcpy(out, kLongNops[k], k);
    out += k;
  };
  if (n <= 8) {
    put(n);
  } else if (n <= 11) {
    // 66-prefixed forms of the 8-byte NOP.
    for (unsigned i = 8; i < n; ++i) *out++ = 0x66;
    put(8);
  } else {
    const unsigned first = n == 12 ? 6 : n == 15 ? 8 : 7;
    put(first);
    put(n - first);
  }
  return out;
}

uint8_t* PutLongNops(uint8_t* out, unsigned n) {
  while (n) {
    const unsigned k = n < 15 ? n : 15;
    out = PutLongNop(out, k);
    n -= k;
  }
  return out;
}

/// Groups of up to seven operand-size prefixes, each closed by a NOP; the last group's prefixes alone, for the
/// record's own NOP to close.
uint8_t* PutPrefixGroups(uint8_t* out, unsigned n) {
  while (n >= 8) {
    for (unsigned i = 0; i < 7; ++i) *out++ = 0x66;
    *out++ = 0x90;
    n -= 8;
  }
  for (unsigned i = 0; i < n; ++i) *out++ = 0x66;
  return out;
}

bool IsGeneral(RegKind k) { return k == RegKind::Gpr32 || k == RegKind::Pointer; }
bool IsVector(RegKind k) { return k == RegKind::Mmx || k == RegKind::Xmm; }

uint8_t ClassNumber(AddrClass c) { return static_cast<uint8_t>(c); }
AddrClass ClassOf(uint8_t n) { return static_cast<AddrClass>(n); }

/// The displacement form of a base or base-and-index class: 0 none, 1 disp8, 2 disp32.
unsigned DispForm(AddrClass c) {
  const uint8_t n = ClassNumber(c);
  if (n <= 2) return n;
  if (IsBaseIndexClass(c)) return (n - 14) % 3;
  return 0;
}
AddrClass WithDispForm(AddrClass c, unsigned form) {
  const uint8_t n = ClassNumber(c);
  if (n <= 2) return ClassOf(static_cast<uint8_t>(form));
  return ClassOf(static_cast<uint8_t>(n - (n - 14) % 3 + form));
}

/// Picks the shortest form the processor allows: ESP as a base needs a SIB byte, EBP as a base a displacement.
Operand Normalise(Operand op) {
  AddrClass c = op.word.addrClass();
  if (ClassNumber(c) > 2 && !IsBaseIndexClass(c)) return op;
  const uint32_t base = op.word.reg();
  if (ClassNumber(c) <= 2 && (base & 7) == 4)
    c = ClassOf(static_cast<uint8_t>(ClassNumber(c) + ClassNumber(AddrClass::BaseIndex1)));
  unsigned form = DispForm(c);
  if (form != 0 && op.disp == 0 && (base & 7) != 5) form = 0;
  if (form == 0 && (base & 7) == 5) form = 1;
  if (form == 2 && op.disp >= -128 && op.disp <= 127) form = 1;
  if (form == 0) op.disp = 0;
  c = WithDispForm(c, form);
  uint32_t index = op.word.index();
  if (IsBaseIndexClass(c) && ClassNumber(op.word.addrClass()) <= 2) index = OperandWord::kNoIndex;
  op.word = OperandWord::Make(c, base, op.word.kind(), index);
  return op;
}

/// The bytes of one record before they are written.
struct Encoded {
  uint8_t bytes[24];
  unsigned length = 0;
  void put(uint8_t b) { bytes[length++] = b; }
  void put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) put(static_cast<uint8_t>(v >> (8 * i)));
  }
};

class RecordEncoder {
 public:
  explicit RecordEncoder(uint32_t flags) : is64_((flags & kIsa64Bit) != 0) {}

  /// False when this code cannot hold the record.
  bool encode(const JitInstr& record, Encoded& out, Op& op);

 private:
  bool registerFits(uint32_t reg) const { return is64_ || reg < 8; }

  bool is64_;
};

Op ChooseMove(const JitInstr& r) {
  const Operand mem = r.src.isMemory() ? r.source() : r.destination();
  if (!mem.word.isMemory()) return Op::Movaps;
  return mem.disp % 16 != 0 ? Op::Movups : Op::Movaps;
}

bool RecordEncoder::encode(const JitInstr& record, Encoded& out, Op& op) {
  op = record.op == Op::MovPacked ? ChooseMove(record) : record.op;
  if (IsPseudoOp(op)) return false;
  const InstrTemplate& t = TemplateOf(op);
  const bool generalSize = t.encoding == Encoding::General || t.encoding == Encoding::RegInOpcode;
  uint8_t lastXor = 0;
  bool rexW = false, rexR = false, rexB = false, byteRegister = false;

  if (t.encoding == Encoding::RegInOpcode) {
    const Operand dst = record.destination();
    if (op == Op::Jcc) {
      lastXor = static_cast<uint8_t>(dst.word.bits & 0x0F);
    } else {
      if (!dst.word.isRegister() || !registerFits(dst.word.reg())) return false;
      lastXor = static_cast<uint8_t>(dst.word.reg() & 7);
      rexB = (dst.word.reg() & 8) != 0;
      rexW = dst.word.kind() == RegKind::Pointer && !(t.flags & kNoRexWidth);
    }
  }

  Operand reg = record.destination(), rm = record.source();
  const bool usesModRm = !(t.flags & kNoModRm);
  if (usesModRm) {
    if (t.flags & (kDigitForm | kDestinationInRm)) {
      std::swap(reg, rm);
    } else if (t.store != StoreForm::None) {
      const bool regFromMemory = reg.word.isRegister() && rm.word.isMemory();
      const bool regToReg =
          reg.word.isRegister() && rm.word.isRegister() && !(IsGeneral(reg.word.kind()) && IsVector(rm.word.kind()));
      if (!regFromMemory && !regToReg) {
        std::swap(reg, rm);
        lastXor = static_cast<uint8_t>(t.store);
      }
    } else if (op == Op::Test && !reg.word.isRegister()) {
      std::swap(reg, rm);
    }
    rm = Normalise(rm);
    if (rm.word.none() || (!(t.flags & kDigitForm) && !reg.word.isRegister())) return false;
  }

  // The ModRM and SIB bytes and the displacement.
  Encoded tail;
  if (usesModRm) {
    const AddrClass c = rm.word.addrClass();
    uint8_t regField = 0;
    if (t.flags & kDigitForm) {
      regField = t.digitOrSuffix;
    } else {
      if (!registerFits(reg.word.reg())) return false;
      regField = static_cast<uint8_t>(reg.word.reg() & 7);
      rexR = (reg.word.reg() & 8) != 0;
    }
    const auto modrm = [&](unsigned mod, unsigned rmBits) {
      tail.put(static_cast<uint8_t>(mod << 6 | regField << 3 | rmBits));
    };
    const uint32_t rmReg = rm.word.reg();
    if (c == AddrClass::Register) {
      if (!registerFits(rmReg)) return false;
      modrm(3, rmReg & 7);
      rexB = (rmReg & 8) != 0;
    } else if (c == AddrClass::Absolute) {
      if (is64_) return false;
      modrm(0, 5);
      tail.put32(static_cast<uint32_t>(rm.disp));
    } else if (IsIndexOnlyClass(c)) {
      if (is64_ || rmReg >= 8 || rmReg == 4) return false;
      const unsigned scale = c == AddrClass::Index2Disp32 ? 1 : c == AddrClass::Index4Disp32 ? 2 : 3;
      modrm(0, 4);
      tail.put(static_cast<uint8_t>(scale << 6 | rmReg << 3 | 5));
      tail.put32(static_cast<uint32_t>(rm.disp));
    } else {
      if (!registerFits(rmReg)) return false;
      rexB = (rmReg & 8) != 0;
      const unsigned form = DispForm(c);
      if (IsBaseIndexClass(c)) {
        const uint32_t index = rm.word.index();
        // No REX.X: an index is one of the first eight registers, and ESP cannot be one.
        if (index != OperandWord::kNoIndex && (index >= 8 || index == 4)) return false;
        const unsigned scale = (ClassNumber(c) - 14) / 3;
        modrm(form, 4);
        tail.put(static_cast<uint8_t>(scale << 6 | (index == OperandWord::kNoIndex ? 4 : index) << 3 | (rmReg & 7)));
      } else {
        modrm(form, rmReg & 7);
      }
      if (form == 1) tail.put(static_cast<uint8_t>(rm.disp));
      if (form == 2) tail.put32(static_cast<uint32_t>(rm.disp));
    }
    if (!(t.flags & kNoRexWidth)) {
      if (!(t.flags & kDigitForm) && reg.word.kind() == RegKind::Pointer)
        rexW = true;
      else if (c == AddrClass::Register && rm.word.kind() == RegKind::Pointer)
        rexW = true;
      else if ((t.flags & kDigitForm) && generalSize && rm.word.isMemory() && rm.word.kind() == RegKind::Pointer)
        rexW = true;
    }
    // Byte registers 4-7 are SPL-DIL only with a REX prefix, and AH-BH without one.
    if (op == Op::MovByte || op == Op::Setcc) {
      const bool high =
          (!(t.flags & kDigitForm) && (reg.word.reg() & 0xC) == 4) || (c == AddrClass::Register && (rmReg & 0xC) == 4);
      if (high && !is64_) return false;
      byteRegister = high;
    }
  }
  if (!is64_) {
    if (rexR || rexB) return false;
    rexW = false;
  }
  if (t.trailing == Trailing::Condition) lastXor = static_cast<uint8_t>(record.imm0 & 0x0F);

  if (t.prefix) out.put(t.prefix);
  if (is64_ && (rexW || rexR || rexB || byteRegister))
    out.put(static_cast<uint8_t>(0x40 | rexW << 3 | rexR << 2 | rexB));
  for (unsigned i = 0; i < t.opcodeLength; ++i)
    out.put(static_cast<uint8_t>(i + 1 == t.opcodeLength ? t.opcode[i] ^ lastXor : t.opcode[i]));
  std::memcpy(out.bytes + out.length, tail.bytes, tail.length);
  out.length += tail.length;
  if (t.encoding == Encoding::MmxFloat || t.encoding == Encoding::MmxFloatLater) out.put(t.digitOrSuffix);

  switch (t.trailing) {
    case Trailing::Imm8: out.put(static_cast<uint8_t>(record.imm0)); break;
    case Trailing::Imm16:
      out.put(static_cast<uint8_t>(record.imm0));
      out.put(static_cast<uint8_t>(record.imm0 >> 8));
      break;
    case Trailing::Imm32: out.put32(record.imm0); break;
    case Trailing::ImmPointer:
      out.put32(record.imm0);
      if (rexW) out.put32(record.imm1);
      break;
    case Trailing::Rel32: out.put32(0); break;
    default: break;
  }
  return true;
}

uint32_t* AddressTable(JitEmitter& e) { return reinterpret_cast<uint32_t*>(e.instrAddr.data); }

}  // namespace

uint32_t JitEncodeInstr(JitEmitter& e, std::byte* out, std::byte* codeBase, JitInstr& record, uint32_t flags) {
  const bool second = (flags & kEncodeSecondPass) != 0;
  const uint32_t offset = static_cast<uint32_t>(out - codeBase);
  const uint32_t records = e.instrAddr.used / 4;
  if (!second && record.index < 65535 && record.index < records) AddressTable(e)[record.index] = offset;
  auto* bytes = reinterpret_cast<uint8_t*>(out);

  if (record.op == Op::Nop && (record.imm0 || record.imm1)) {
    const uint32_t a = record.imm0;
    if (a == 0 || !std::has_single_bit(a)) {
      e.status = EmitStatus::Unsupported;
      return 0;
    }
    const unsigned n = a - static_cast<unsigned>(reinterpret_cast<uintptr_t>(out) & (a - 1));
    // The record's own NOP is the last byte: it closes the last prefix group, or follows the long NOPs.
    uint8_t* end = e.tuningFlags & kTuneLongNops ? PutLongNops(bytes, n - 1) : PutPrefixGroups(bytes, n - 1);
    *end++ = 0x90;
    return static_cast<uint32_t>(end - bytes);
  }
  if (record.op == Op::Nop) return 0;

  Encoded encoded;
  Op op;
  if (!RecordEncoder(flags).encode(record, encoded, op)) {
    e.status = EmitStatus::Unsupported;
    return 0;
  }
  if (TemplateOf(op).trailing == Trailing::Rel32 && second) {
    const uint16_t target = record.branchTarget();
    if (target >= records) {
      e.status = EmitStatus::Unsupported;
      return 0;
    }
    const int32_t rel = static_cast<int32_t>(AddressTable(e)[target] - (offset + encoded.length));
    std::memcpy(encoded.bytes + encoded.length - 4, &rel, 4);
  }
  std::memcpy(out, encoded.bytes, encoded.length);
  return encoded.length;
}

uint32_t JitAssemble(JitBuffer& codeBuffer, JitEmitter& e, JitBuffer& list) {
  if (e.status != EmitStatus::Ready) return 0;
  const std::span<JitInstr> records = RecordsOf(list);
  size_t room = 15 * records.size();
  for (const JitInstr& r : records)
    if (r.op == Op::Nop) room += r.imm0;
  e.instrAddr.used = 0;
  if (JitBufferReserve(e.instrAddr, 4 * records.size() + 4) != JitResult::Ok ||
      JitBufferReserve(codeBuffer, codeBuffer.used + room) != JitResult::Ok) {
    e.status = EmitStatus::OutOfMemory;
    return 0;
  }
  std::memset(e.instrAddr.data, 0, 4 * records.size());
  e.instrAddr.used = static_cast<uint32_t>(4 * records.size());
  const uint32_t start = codeBuffer.used;
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].index = static_cast<uint16_t>(i);
    codeBuffer.used += JitEncodeInstr(e, codeBuffer.data + codeBuffer.used, codeBuffer.data, records[i], e.isa);
    if (e.status != EmitStatus::Ready) break;
  }
  if (e.status == EmitStatus::Ready) JitResolveBranches(e, list, codeBuffer.data);
  if (e.status != EmitStatus::Ready) {
    codeBuffer.used = start;
    return 0;
  }
  return codeBuffer.used - start;
}

void JitResolveBranches(JitEmitter& e, JitBuffer& list, std::byte* codeBase) {
  for (JitInstr& r : RecordsOf(list)) {
    if (IsPseudoOp(r.op) || !(TemplateOf(r.op).flags & kBranch)) continue;
    JitEncodeInstr(e, codeBase + AddressTable(e)[r.index], codeBase, r, e.isa | kEncodeSecondPass);
    if (e.status != EmitStatus::Ready) return;
  }
}

}  // namespace vek::jit::x86
