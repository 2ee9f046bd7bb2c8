// The instruction templates that every generator names its instructions by, and how the encoder reads each one.
#pragma once

#include <cstdint>
#include <span>

namespace vek::jit::x86 {

/// One entry per template, in table order; from `kFirstPseudoOp` on, operations that the emitter or the optimizer
/// expand into templates.
enum class Op : uint16_t {
  MovLoad,
  MovStoreImm,
  MovRegImm,
  MovzxWord,
  Lea,
  Add,
  Or,
  Xor,
  And,
  Sub,
  Sbb,
  Neg,
  Not,
  Cmp,
  Test,
  CallIndirect,
  Ret,
  Push,
  Pop,
  Jcc,
  Cmov,
  Setcc,
  ShlImm,
  ShrImm,
  RclImm,
  SarImm,
  ShlCl,
  ShrCl,
  RclCl,
  SarCl,
  Mul,
  TestImm,
  Imul,
  ImulImm,
  AndImm,
  OrImm,
  XorImm,
  AddImm,
  SubImm,
  Inc,
  Dec,
  CmpImm,
  CallRel,
  RetImm,
  Jmp,
  Int3,
  RepMovsd,
  Nop,
  Rdtsc,
  Mfence,
  Div,
  OperandSizePrefix,
  AddressSizePrefix,
  Addps,
  Subps,
  Mulps,
  Divps,
  Maxps,
  Minps,
  Shufps,
  Rsqrtps,
  Rcpps,
  Andps,
  Andnps,
  Orps,
  Xorps,
  /// MOVAPS when the memory operand is 16-byte aligned by its displacement, else MOVUPS.
  MovPacked,
  Movaps,
  Movups,
  Movntps,
  Cmpps,
  MovlpsMem,
  MovhpsMem,
  Cvtpi2ps,
  Cvtps2pi,
  Cvtsi2ss,
  Cvttps2pi,
  Movhlps,
  Movlhps,
  Unpckhps,
  Unpcklps,
  Movmskps,
  Addss,
  Subss,
  Mulss,
  Divss,
  Movss,
  Cmpss,
  Stmxcsr,
  Ldmxcsr,
  Fxsave,
  Emms,
  MovdMmx,
  MovqMmx,
  MmxPunpcklbw,
  MmxPunpcklwd,
  MmxPunpckldq,
  MmxPacksswb,
  MmxPcmpgtb,
  MmxPcmpgtw,
  MmxPcmpgtd,
  MmxPcmpeqd,
  MmxPackuswb,
  MmxPunpckhbw,
  MmxPunpckhwd,
  MmxPunpckhdq,
  MmxPackssdw,
  MmxPand,
  MmxPandn,
  MmxPor,
  MmxPxor,
  MmxPsubd,
  MmxPaddd,
  MmxPsradImm,
  MmxPslldImm,
  MmxPsrldImm,
  MovdXmm,
  /// MOVQ m64/xmm, xmm: the record's destination is the register stored, its source where it goes.
  MovqStore,
  MovqLoad,
  Movsd,
  Punpcklbw,
  Punpcklwd,
  Punpckldq,
  Punpcklqdq,
  Packsswb,
  Pcmpgtw,
  Pcmpgtd,
  Pcmpeqd,
  Pmuludq,
  Packuswb,
  Punpckhbw,
  Punpckhwd,
  Punpckhdq,
  Punpckhqdq,
  Packssdw,
  Pand,
  Pandn,
  Por,
  Pxor,
  Psubd,
  Psubq,
  Paddd,
  PsradImm,
  PslldImm,
  PslldqImm,
  PsrldImm,
  PsrldqImm,
  Pshufd,
  Pshuflw,
  Pshufhw,
  Movdq2q,
  Movdqa,
  Movdqu,
  Movntpd,
  Movntdq,
  Movnti,
  Cvtps2dq,
  Cvttps2dq,
  Cvtdq2ps,
  Sqrtps,
  Pminsw,
  Pmaxsw,
  Pextrw,
  Paddw,
  Psubw,
  Pmullw,
  Pmulhw,
  Cvtdq2pd,
  Cvtpd2dq,
  Cvtpd2ps,
  Cvtps2pd,
  Addpd,
  Mulpd,
  Prefetchnta,
  Prefetcht0,
  Prefetcht1,
  Prefetcht2,
  Prefetch,
  Femms,
  Pfadd,
  Pfsub,
  Pfmul,
  Pfmax,
  Pfmin,
  Pfacc,
  Pfrcp,
  Pfrcpit1,
  Pfrcpit2,
  Pfrsqrt,
  Pfrsqit1,
  Pf2id,
  Pi2fw,
  Pi2fd,
  Pfcmpeq,
  Pfcmpge,
  Pfcmpgt,
  Pswapd,
  Pfnacc,
  Pshufw,
  /// MOV r8, r/m8 (store form MOV r/m8, r8): the fixed routines store single bytes. Byte registers are the first
  /// four in 32-bit code.
  MovByte,
  kTemplateCount,

  /// Shuffle with the selector in immediate word 0: SHUFPS, PSHUFD or an unpack and a half move.
  Shuffle = kTemplateCount,
  /// destination = NOT destination AND source.
  AndNot,
  /// The two-lane set's shuffle, which has no instruction: the emitter expands it.
  TwoLaneShuffle,
  kOpCount,
};
inline constexpr uint16_t kFirstPseudoOp = static_cast<uint16_t>(Op::Shuffle);
constexpr bool IsPseudoOp(Op op) { return static_cast<uint16_t>(op) >= kFirstPseudoOp; }

/// Registers and state that an instruction reads or writes without naming them.
enum Implicit : uint32_t {
  kImplicitFlags = 0x01,
  kImplicitStack = 0x02,
  /// Calls, returns and branches: nothing moves across them.
  kImplicitBarrier = 0x04,
  kImplicitMxcsr = 0x08,
  kImplicitStringRegs = 0x70,
  kImplicitAccumulators = 0x180,
};

enum class Encoding : uint8_t {
  General = 1,
  Sse = 2,
  /// The register is in the low bits of the last opcode byte (PUSH, POP, MOV r, imm); for Jcc, the condition.
  RegInOpcode = 3,
  Mmx = 4,
  /// 0F 0F ModRM suffix.
  MmxFloat = 5,
  MmxFloatLater = 6,
  Sse2 = 7,
  MmxExtension = 8,
};

/// What follows the ModRM bytes, or what else a template needs of its record.
enum class Trailing : uint8_t {
  None,
  Imm8,
  Imm16,
  Imm32,
  /// Four bytes, or eight in 64-bit code at pointer width.
  ImmPointer,
  Rel32,
  /// CMOVcc and SETcc: the condition code from immediate word 0 goes into the last opcode byte.
  Condition,
  Alignment,
  /// The aligned-or-unaligned move chooses its template.
  ChooseMove,
};

/// The instruction has a store form: the last opcode byte XORed with this value when the destination is memory.
enum class StoreForm : uint8_t { None = 0, Xor01 = 0x01, Xor02 = 0x02, Xor10 = 0x10 };

enum TemplateFlag : uint8_t {
  /// ModRM.r/m is the destination; ModRM.reg is the digit.
  kDigitForm = 0x01,
  /// ModRM.r/m is the destination, and the operands are taken as they stand.
  kDestinationInRm = 0x02,
  kNoModRm = 0x04,
  /// Takes no REX.W; REX.B only to name an extended register.
  kNoRexWidth = 0x08,
  /// Reads its operands only: compares, tests, prefetches.
  kReadsOnly = 0x10,
  kPlainMove = 0x20,
  /// Its rel32 names a record of the list.
  kBranch = 0x40,
  /// Writes only part of its destination register.
  kPartialWrite = 0x80,
};

struct InstrTemplate {
  const char* mnemonic;
  /// Mandatory prefix (66, F2 or F3), written before any REX byte; 0 for none.
  uint8_t prefix;
  uint8_t opcodeLength;
  uint8_t opcode[3];
  /// The ModRM.reg digit of a digit form, or the suffix opcode of the 0F 0F forms.
  uint8_t digitOrSuffix;
  Encoding encoding;
  Trailing trailing;
  StoreForm store;
  uint8_t flags;
  uint32_t reads;
  uint32_t writes;
};

const InstrTemplate& TemplateOf(Op op);
/// Instructions that a processor with SSE but without SSE2 lacks: the 66-, F2- and F3-prefixed forms of the SSE2
/// encodings and the three unprefixed ones.
bool NeedsSse2(Op op);
/// Whether the template works on XMM registers or MXCSR, which code without SSE may not touch.
bool NeedsSse(Op op);
std::span<const InstrTemplate> Templates();

}  // namespace vek::jit::x86
