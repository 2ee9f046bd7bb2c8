#include "jit/x86/templates.h"

#include <array>

namespace vek::jit::x86 {
namespace {

constexpr InstrTemplate kTemplateTable[] = {
    {"mov", 0x00, 1, {0x8B}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, kPlainMove, 0, 0},  // MovLoad
    {"mov", 0x00, 1, {0xC7}, 0x00, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm | kPlainMove, 0, 0},  // MovStoreImm
    {"mov", 0x00, 1, {0xB8}, 0x00, Encoding::RegInOpcode, Trailing::ImmPointer, StoreForm::None, kNoModRm | kPlainMove, 0, 0},  // MovRegImm
    {"movzx", 0x00, 2, {0x0F, 0xB7}, 0x00, Encoding::General, Trailing::None, StoreForm::None, 0, 0, 0},  // MovzxWord
    {"lea", 0x00, 1, {0x8D}, 0x00, Encoding::General, Trailing::None, StoreForm::None, 0, 0, 0},  // Lea
    {"add", 0x00, 1, {0x03}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, 0, 0, kImplicitFlags},  // Add
    {"or", 0x00, 1, {0x0B}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, 0, 0, kImplicitFlags},  // Or
    {"xor", 0x00, 1, {0x33}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, 0, 0, kImplicitFlags},  // Xor
    {"and", 0x00, 1, {0x23}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, 0, 0, kImplicitFlags},  // And
    {"sub", 0x00, 1, {0x2B}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, 0, 0, kImplicitFlags},  // Sub
    {"sbb", 0x00, 1, {0x1B}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, 0, 0, kImplicitFlags},  // Sbb
    {"neg", 0x00, 1, {0xF7}, 0x03, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // Neg
    {"not", 0x00, 1, {0xF7}, 0x02, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // Not
    {"cmp", 0x00, 1, {0x3B}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, kReadsOnly, 0, kImplicitFlags},  // Cmp
    {"test", 0x00, 1, {0x85}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kReadsOnly, 0, kImplicitFlags},  // Test
    {"call", 0x00, 1, {0xFF}, 0x02, Encoding::General, Trailing::None, StoreForm::None, kDigitForm | kNoRexWidth, 0, kImplicitBarrier},  // CallIndirect
    {"ret", 0x00, 1, {0xC3}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm, 0, kImplicitBarrier},  // Ret
    {"push", 0x00, 1, {0x50}, 0x00, Encoding::RegInOpcode, Trailing::None, StoreForm::None, kNoModRm | kDigitForm | kNoRexWidth, kImplicitStack, kImplicitStack},  // Push
    {"pop", 0x00, 1, {0x58}, 0x00, Encoding::RegInOpcode, Trailing::None, StoreForm::None, kNoModRm | kDigitForm | kNoRexWidth, kImplicitStack, kImplicitStack},  // Pop
    {"j", 0x00, 2, {0x0F, 0x80}, 0x00, Encoding::RegInOpcode, Trailing::Rel32, StoreForm::None, kNoModRm | kDestinationInRm | kBranch | kNoRexWidth, kImplicitFlags, kImplicitBarrier},  // Jcc
    {"cmov", 0x00, 2, {0x0F, 0x40}, 0x00, Encoding::General, Trailing::Condition, StoreForm::None, 0, kImplicitFlags, 0},  // Cmov
    {"set", 0x00, 2, {0x0F, 0x90}, 0x00, Encoding::General, Trailing::Condition, StoreForm::None, kDigitForm | kPartialWrite | kNoRexWidth, kImplicitFlags, 0},  // Setcc
    {"shl", 0x00, 1, {0xC1}, 0x04, Encoding::General, Trailing::Imm8, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // ShlImm
    {"shr", 0x00, 1, {0xC1}, 0x05, Encoding::General, Trailing::Imm8, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // ShrImm
    {"rcl", 0x00, 1, {0xC1}, 0x02, Encoding::General, Trailing::Imm8, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // RclImm
    {"sar", 0x00, 1, {0xC1}, 0x07, Encoding::General, Trailing::Imm8, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // SarImm
    {"shl", 0x00, 1, {0xD3}, 0x04, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // ShlCl
    {"shr", 0x00, 1, {0xD3}, 0x05, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // ShrCl
    {"rcl", 0x00, 1, {0xD3}, 0x02, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // RclCl
    {"sar", 0x00, 1, {0xD3}, 0x07, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // SarCl
    {"mul", 0x00, 1, {0xF7}, 0x04, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // Mul
    {"test", 0x00, 1, {0xF7}, 0x00, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm | kReadsOnly, 0, kImplicitFlags},  // TestImm
    {"imul", 0x00, 2, {0x0F, 0xAF}, 0x00, Encoding::General, Trailing::None, StoreForm::None, 0, kImplicitAccumulators, kImplicitAccumulators | kImplicitFlags},  // Imul
    {"imul", 0x00, 1, {0x69}, 0x00, Encoding::General, Trailing::Imm32, StoreForm::None, 0, kImplicitAccumulators, kImplicitAccumulators | kImplicitFlags},  // ImulImm
    {"and", 0x00, 1, {0x81}, 0x04, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // AndImm
    {"or", 0x00, 1, {0x81}, 0x01, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // OrImm
    {"xor", 0x00, 1, {0x81}, 0x06, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // XorImm
    {"add", 0x00, 1, {0x81}, 0x00, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // AddImm
    {"sub", 0x00, 1, {0x81}, 0x05, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // SubImm
    {"inc", 0x00, 1, {0xFF}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // Inc
    {"dec", 0x00, 1, {0xFF}, 0x01, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitFlags},  // Dec
    {"cmp", 0x00, 1, {0x81}, 0x07, Encoding::General, Trailing::Imm32, StoreForm::None, kDigitForm | kReadsOnly, 0, kImplicitFlags},  // CmpImm
    {"call", 0x00, 1, {0xE8}, 0x00, Encoding::General, Trailing::Rel32, StoreForm::None, kNoModRm | kDestinationInRm | kBranch | kNoRexWidth, 0, kImplicitBarrier},  // CallRel
    {"ret", 0x00, 1, {0xC2}, 0x00, Encoding::General, Trailing::Imm16, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, kImplicitBarrier},  // RetImm
    {"jmp", 0x00, 1, {0xE9}, 0x00, Encoding::General, Trailing::Rel32, StoreForm::None, kNoModRm | kDestinationInRm | kBranch | kNoRexWidth, 0, kImplicitBarrier},  // Jmp
    {"int3", 0x00, 1, {0xCC}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, 0},  // Int3
    {"rep movsd", 0xF3, 1, {0xA5}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, kImplicitStringRegs, kImplicitStringRegs},  // RepMovsd
    {"nop", 0x00, 1, {0x90}, 0x00, Encoding::General, Trailing::Alignment, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, 0},  // Nop
    {"rdtsc", 0x00, 2, {0x0F, 0x31}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, kImplicitAccumulators},  // Rdtsc
    {"mfence", 0x00, 3, {0x0F, 0xAE, 0xF0}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, kImplicitBarrier},  // Mfence
    {"div", 0x00, 1, {0xF7}, 0x06, Encoding::General, Trailing::None, StoreForm::None, kDigitForm, kImplicitAccumulators, kImplicitAccumulators | kImplicitFlags},  // Div
    {"data16", 0x00, 1, {0x66}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, kImplicitBarrier},  // OperandSizePrefix
    {"addr32", 0x00, 1, {0x67}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, kImplicitBarrier},  // AddressSizePrefix
    {"addps", 0x00, 2, {0x0F, 0x58}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, kImplicitMxcsr},  // Addps
    {"subps", 0x00, 2, {0x0F, 0x5C}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, kImplicitMxcsr},  // Subps
    {"mulps", 0x00, 2, {0x0F, 0x59}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, kImplicitMxcsr},  // Mulps
    {"divps", 0x00, 2, {0x0F, 0x5E}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, kImplicitMxcsr},  // Divps
    {"maxps", 0x00, 2, {0x0F, 0x5F}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, kImplicitMxcsr},  // Maxps
    {"minps", 0x00, 2, {0x0F, 0x5D}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, kImplicitMxcsr},  // Minps
    {"shufps", 0x00, 2, {0x0F, 0xC6}, 0x00, Encoding::Sse, Trailing::Imm8, StoreForm::None, 0, 0, 0},  // Shufps
    {"rsqrtps", 0x00, 2, {0x0F, 0x52}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Rsqrtps
    {"rcpps", 0x00, 2, {0x0F, 0x53}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Rcpps
    {"andps", 0x00, 2, {0x0F, 0x54}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Andps
    {"andnps", 0x00, 2, {0x0F, 0x55}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Andnps
    {"orps", 0x00, 2, {0x0F, 0x56}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Orps
    {"xorps", 0x00, 2, {0x0F, 0x57}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Xorps
    {"movaps", 0x00, 2, {0x0F, 0x28}, 0x00, Encoding::Sse, Trailing::ChooseMove, StoreForm::Xor01, kPlainMove, 0, 0},  // MovPacked
    {"movaps", 0x00, 2, {0x0F, 0x28}, 0x00, Encoding::Sse, Trailing::None, StoreForm::Xor01, kPlainMove, 0, 0},  // Movaps
    {"movups", 0x00, 2, {0x0F, 0x10}, 0x00, Encoding::Sse, Trailing::None, StoreForm::Xor01, kPlainMove, 0, 0},  // Movups
    {"movntps", 0x00, 2, {0x0F, 0x2B}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPlainMove | kDestinationInRm, 0, 0},  // Movntps
    {"cmpps", 0x00, 2, {0x0F, 0xC2}, 0x00, Encoding::Sse, Trailing::Imm8, StoreForm::None, 0, 0, kImplicitMxcsr},  // Cmpps
    {"movlps", 0x00, 2, {0x0F, 0x12}, 0x00, Encoding::Sse, Trailing::None, StoreForm::Xor01, kPartialWrite, 0, 0},  // MovlpsMem
    {"movhps", 0x00, 2, {0x0F, 0x16}, 0x00, Encoding::Sse, Trailing::None, StoreForm::Xor01, kPartialWrite, 0, 0},  // MovhpsMem
    {"cvtpi2ps", 0x00, 2, {0x0F, 0x2A}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Cvtpi2ps
    {"cvtps2pi", 0x00, 2, {0x0F, 0x2D}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Cvtps2pi
    {"cvtsi2ss", 0xF3, 2, {0x0F, 0x2A}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Cvtsi2ss
    {"cvttps2pi", 0x00, 2, {0x0F, 0x2C}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Cvttps2pi
    {"movhlps", 0x00, 2, {0x0F, 0x12}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, 0},  // Movhlps
    {"movlhps", 0x00, 2, {0x0F, 0x16}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, 0},  // Movlhps
    {"unpckhps", 0x00, 2, {0x0F, 0x15}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Unpckhps
    {"unpcklps", 0x00, 2, {0x0F, 0x14}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Unpcklps
    {"movmskps", 0x00, 2, {0x0F, 0x50}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, 0, 0, 0},  // Movmskps
    {"addss", 0xF3, 2, {0x0F, 0x58}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Addss
    {"subss", 0xF3, 2, {0x0F, 0x5C}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Subss
    {"mulss", 0xF3, 2, {0x0F, 0x59}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Mulss
    {"divss", 0xF3, 2, {0x0F, 0x5E}, 0x00, Encoding::Sse, Trailing::None, StoreForm::None, kPartialWrite, 0, kImplicitMxcsr},  // Divss
    {"movss", 0xF3, 2, {0x0F, 0x10}, 0x00, Encoding::Sse, Trailing::None, StoreForm::Xor01, kPartialWrite, 0, 0},  // Movss
    {"cmpss", 0xF3, 2, {0x0F, 0xC2}, 0x00, Encoding::Sse, Trailing::Imm8, StoreForm::None, 0, 0, kImplicitMxcsr},  // Cmpss
    {"stmxcsr", 0x00, 2, {0x0F, 0xAE}, 0x03, Encoding::Sse, Trailing::None, StoreForm::None, kDigitForm, kImplicitMxcsr, 0},  // Stmxcsr
    {"ldmxcsr", 0x00, 2, {0x0F, 0xAE}, 0x02, Encoding::Sse, Trailing::None, StoreForm::None, kDigitForm, 0, kImplicitMxcsr},  // Ldmxcsr
    {"fxsave", 0x00, 2, {0x0F, 0xAE}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, kDigitForm, 0, 0},  // Fxsave
    {"emms", 0x00, 2, {0x0F, 0x77}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, 0},  // Emms
    {"movd", 0x00, 2, {0x0F, 0x6E}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::Xor10, kPlainMove, 0, 0},  // MovdMmx
    {"movq", 0x00, 2, {0x0F, 0x6F}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::Xor10, kPlainMove, 0, 0},  // MovqMmx
    {"punpcklbw", 0x00, 2, {0x0F, 0x60}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPunpcklbw
    {"punpcklwd", 0x00, 2, {0x0F, 0x61}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPunpcklwd
    {"punpckldq", 0x00, 2, {0x0F, 0x62}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPunpckldq
    {"packsswb", 0x00, 2, {0x0F, 0x63}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPacksswb
    {"pcmpgtb", 0x00, 2, {0x0F, 0x64}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPcmpgtb
    {"pcmpgtw", 0x00, 2, {0x0F, 0x65}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPcmpgtw
    {"pcmpgtd", 0x00, 2, {0x0F, 0x66}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPcmpgtd
    {"pcmpeqd", 0x00, 2, {0x0F, 0x76}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPcmpeqd
    {"packuswb", 0x00, 2, {0x0F, 0x67}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPackuswb
    {"punpckhbw", 0x00, 2, {0x0F, 0x68}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPunpckhbw
    {"punpckhwd", 0x00, 2, {0x0F, 0x69}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPunpckhwd
    {"punpckhdq", 0x00, 2, {0x0F, 0x6A}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPunpckhdq
    {"packssdw", 0x00, 2, {0x0F, 0x6B}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPackssdw
    {"pand", 0x00, 2, {0x0F, 0xDB}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPand
    {"pandn", 0x00, 2, {0x0F, 0xDF}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPandn
    {"por", 0x00, 2, {0x0F, 0xEB}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPor
    {"pxor", 0x00, 2, {0x0F, 0xEF}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPxor
    {"psubd", 0x00, 2, {0x0F, 0xFA}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPsubd
    {"paddd", 0x00, 2, {0x0F, 0xFE}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, 0, 0, 0},  // MmxPaddd
    {"psrad", 0x00, 2, {0x0F, 0x72}, 0x04, Encoding::Mmx, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // MmxPsradImm
    {"pslld", 0x00, 2, {0x0F, 0x72}, 0x06, Encoding::Mmx, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // MmxPslldImm
    {"psrld", 0x00, 2, {0x0F, 0x72}, 0x02, Encoding::Mmx, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // MmxPsrldImm
    {"movd", 0x66, 2, {0x0F, 0x6E}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::Xor10, kPlainMove, 0, 0},  // MovdXmm
    {"movq", 0x66, 2, {0x0F, 0xD6}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, kPlainMove, 0, 0},  // MovqStore
    {"movq", 0xF3, 2, {0x0F, 0x7E}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, kPlainMove, 0, 0},  // MovqLoad
    {"movsd", 0xF2, 2, {0x0F, 0x10}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::Xor01, kPartialWrite, 0, 0},  // Movsd
    {"punpcklbw", 0x66, 2, {0x0F, 0x60}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpcklbw
    {"punpcklwd", 0x66, 2, {0x0F, 0x61}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpcklwd
    {"punpckldq", 0x66, 2, {0x0F, 0x62}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpckldq
    {"punpcklqdq", 0x66, 2, {0x0F, 0x6C}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpcklqdq
    {"packsswb", 0x66, 2, {0x0F, 0x63}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Packsswb
    {"pcmpgtw", 0x66, 2, {0x0F, 0x65}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pcmpgtw
    {"pcmpgtd", 0x66, 2, {0x0F, 0x66}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pcmpgtd
    {"pcmpeqd", 0x66, 2, {0x0F, 0x76}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pcmpeqd
    {"pmuludq", 0x66, 2, {0x0F, 0xF4}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pmuludq
    {"packuswb", 0x66, 2, {0x0F, 0x67}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Packuswb
    {"punpckhbw", 0x66, 2, {0x0F, 0x68}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpckhbw
    {"punpckhwd", 0x66, 2, {0x0F, 0x69}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpckhwd
    {"punpckhdq", 0x66, 2, {0x0F, 0x6A}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpckhdq
    {"punpckhqdq", 0x66, 2, {0x0F, 0x6D}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Punpckhqdq
    {"packssdw", 0x66, 2, {0x0F, 0x6B}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Packssdw
    {"pand", 0x66, 2, {0x0F, 0xDB}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pand
    {"pandn", 0x66, 2, {0x0F, 0xDF}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pandn
    {"por", 0x66, 2, {0x0F, 0xEB}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Por
    {"pxor", 0x66, 2, {0x0F, 0xEF}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pxor
    {"psubd", 0x66, 2, {0x0F, 0xFA}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Psubd
    {"psubq", 0x66, 2, {0x0F, 0xFB}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Psubq
    {"paddd", 0x66, 2, {0x0F, 0xFE}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Paddd
    {"psrad", 0x66, 2, {0x0F, 0x72}, 0x04, Encoding::Sse2, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // PsradImm
    {"pslld", 0x66, 2, {0x0F, 0x72}, 0x06, Encoding::Sse2, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // PslldImm
    {"pslldq", 0x66, 2, {0x0F, 0x73}, 0x07, Encoding::Sse2, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // PslldqImm
    {"psrld", 0x66, 2, {0x0F, 0x72}, 0x02, Encoding::Sse2, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // PsrldImm
    {"psrldq", 0x66, 2, {0x0F, 0x73}, 0x03, Encoding::Sse2, Trailing::Imm8, StoreForm::None, kDigitForm, 0, 0},  // PsrldqImm
    {"pshufd", 0x66, 2, {0x0F, 0x70}, 0x00, Encoding::Sse2, Trailing::Imm8, StoreForm::None, 0, 0, 0},  // Pshufd
    {"pshuflw", 0xF2, 2, {0x0F, 0x70}, 0x00, Encoding::Sse2, Trailing::Imm8, StoreForm::None, 0, 0, 0},  // Pshuflw
    {"pshufhw", 0xF3, 2, {0x0F, 0x70}, 0x00, Encoding::Sse2, Trailing::Imm8, StoreForm::None, 0, 0, 0},  // Pshufhw
    {"movdq2q", 0xF2, 2, {0x0F, 0xD6}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, kPlainMove, 0, 0},  // Movdq2q
    {"movdqa", 0x66, 2, {0x0F, 0x6F}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::Xor10, kPlainMove, 0, 0},  // Movdqa
    {"movdqu", 0xF3, 2, {0x0F, 0x6F}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::Xor10, kPlainMove, 0, 0},  // Movdqu
    {"movntpd", 0x66, 2, {0x0F, 0x2B}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, kPlainMove | kDestinationInRm, 0, 0},  // Movntpd
    {"movntdq", 0x66, 2, {0x0F, 0xE7}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, kPlainMove | kDestinationInRm, 0, 0},  // Movntdq
    {"movnti", 0x00, 2, {0x0F, 0xC3}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, kPlainMove | kDestinationInRm, 0, 0},  // Movnti
    {"cvtps2dq", 0x66, 2, {0x0F, 0x5B}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Cvtps2dq
    {"cvttps2dq", 0xF3, 2, {0x0F, 0x5B}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Cvttps2dq
    {"cvtdq2ps", 0x00, 2, {0x0F, 0x5B}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Cvtdq2ps
    {"sqrtps", 0x00, 2, {0x0F, 0x51}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Sqrtps
    {"pminsw", 0x66, 2, {0x0F, 0xEA}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pminsw
    {"pmaxsw", 0x66, 2, {0x0F, 0xEE}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pmaxsw
    {"pextrw", 0x66, 2, {0x0F, 0xC5}, 0x00, Encoding::Sse2, Trailing::Imm8, StoreForm::None, 0, 0, 0},  // Pextrw
    {"paddw", 0x66, 2, {0x0F, 0xFD}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Paddw
    {"psubw", 0x66, 2, {0x0F, 0xF9}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Psubw
    {"pmullw", 0x66, 2, {0x0F, 0xD5}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pmullw
    {"pmulhw", 0x66, 2, {0x0F, 0xE5}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Pmulhw
    {"cvtdq2pd", 0xF3, 2, {0x0F, 0xE6}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Cvtdq2pd
    {"cvtpd2dq", 0xF2, 2, {0x0F, 0xE6}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Cvtpd2dq
    {"cvtpd2ps", 0x66, 2, {0x0F, 0x5A}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Cvtpd2ps
    {"cvtps2pd", 0x00, 2, {0x0F, 0x5A}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Cvtps2pd
    {"addpd", 0x66, 2, {0x0F, 0x58}, 0x00, Encoding::Sse2, Trailing::None, StoreForm::None, 0, 0, 0},  // Addpd
    {"prefetchnta", 0x00, 2, {0x0F, 0x18}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kDigitForm | kReadsOnly, 0, 0},  // Prefetchnta
    {"prefetcht0", 0x00, 2, {0x0F, 0x18}, 0x01, Encoding::General, Trailing::None, StoreForm::None, kDigitForm | kReadsOnly, 0, 0},  // Prefetcht0
    {"prefetcht1", 0x00, 2, {0x0F, 0x18}, 0x02, Encoding::General, Trailing::None, StoreForm::None, kDigitForm | kReadsOnly, 0, 0},  // Prefetcht1
    {"prefetcht2", 0x00, 2, {0x0F, 0x18}, 0x03, Encoding::General, Trailing::None, StoreForm::None, kDigitForm | kReadsOnly, 0, 0},  // Prefetcht2
    {"prefetch", 0x00, 2, {0x0F, 0x0D}, 0x00, Encoding::General, Trailing::None, StoreForm::None, kDigitForm | kReadsOnly, 0, 0},  // Prefetch
    {"femms", 0x00, 2, {0x0F, 0x0E}, 0x00, Encoding::Mmx, Trailing::None, StoreForm::None, kNoModRm | kDestinationInRm | kNoRexWidth, 0, 0},  // Femms
    {"pfadd", 0x00, 2, {0x0F, 0x0F}, 0x9E, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfadd
    {"pfsub", 0x00, 2, {0x0F, 0x0F}, 0x9A, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfsub
    {"pfmul", 0x00, 2, {0x0F, 0x0F}, 0xB4, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfmul
    {"pfmax", 0x00, 2, {0x0F, 0x0F}, 0xA4, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfmax
    {"pfmin", 0x00, 2, {0x0F, 0x0F}, 0x94, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfmin
    {"pfacc", 0x00, 2, {0x0F, 0x0F}, 0xAE, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfacc
    {"pfrcp", 0x00, 2, {0x0F, 0x0F}, 0x96, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfrcp
    {"pfrcpit1", 0x00, 2, {0x0F, 0x0F}, 0xA6, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfrcpit1
    {"pfrcpit2", 0x00, 2, {0x0F, 0x0F}, 0xB6, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfrcpit2
    {"pfrsqrt", 0x00, 2, {0x0F, 0x0F}, 0x97, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfrsqrt
    {"pfrsqit1", 0x00, 2, {0x0F, 0x0F}, 0xA7, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfrsqit1
    {"pf2id", 0x00, 2, {0x0F, 0x0F}, 0x1D, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pf2id
    {"pi2fw", 0x00, 2, {0x0F, 0x0F}, 0x0C, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pi2fw
    {"pi2fd", 0x00, 2, {0x0F, 0x0F}, 0x0D, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pi2fd
    {"pfcmpeq", 0x00, 2, {0x0F, 0x0F}, 0xB0, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfcmpeq
    {"pfcmpge", 0x00, 2, {0x0F, 0x0F}, 0x90, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfcmpge
    {"pfcmpgt", 0x00, 2, {0x0F, 0x0F}, 0xA0, Encoding::MmxFloat, Trailing::None, StoreForm::None, 0, 0, 0},  // Pfcmpgt
    {"pswapd", 0x00, 2, {0x0F, 0x0F}, 0xBB, Encoding::MmxFloatLater, Trailing::None, StoreForm::None, 0, 0, 0},  // Pswapd
    {"pshufw", 0x00, 2, {0x0F, 0x70}, 0x00, Encoding::MmxExtension, Trailing::Imm8, StoreForm::None, 0, 0, 0},  // Pshufw
    {"mov", 0x00, 1, {0x8A}, 0x00, Encoding::General, Trailing::None, StoreForm::Xor02, kPlainMove | kPartialWrite | kNoRexWidth, 0, 0},  // MovByte
};
static_assert(std::size(kTemplateTable) == static_cast<size_t>(Op::kTemplateCount));

}  // namespace

const InstrTemplate& TemplateOf(Op op) { return kTemplateTable[static_cast<uint16_t>(op)]; }
std::span<const InstrTemplate> Templates() { return kTemplateTable; }

}  // namespace vek::jit::x86
