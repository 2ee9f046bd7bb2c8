// Every template, encoded in 32-bit and 64-bit code, read back by the system disassembler.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "jit/jit_fixture.h"
#include "jit/x86/x86_emitter.h"
#include "jit/x86/x86_fixture.h"

namespace vek::jit::x86 {
namespace {

struct EncodingCase {
  Op op;
  Operand dst;
  Operand src;
  uint32_t imm;
  /// objdump's Intel text with operand sizes and segments taken out.
  const char* text32;
  /// When null, the 32-bit text with memory bases at full width.
  const char* text64;
  /// Branches and bare prefixes: only the start of the text is compared.
  bool prefixOnly;
};

const EncodingCase kCases[] = {
    {Op::MovLoad, ecx, At(ebx, 0x40), 0x0, "mov ecx,[ebx+0x40]", nullptr, false},
    {Op::MovStoreImm, At(esi, 0x100), kNoOperand, 0x12345678, "mov [esi+0x100],0x12345678", nullptr, false},
    {Op::MovRegImm, edx, kNoOperand, 0x1234, "mov edx,0x1234", nullptr, false},
    {Op::MovzxWord, eax, At(ecx, 2), 0x0, "movzx eax,[ecx+0x2]", nullptr, false},
    {Op::Lea, edi, At(esi, eax, 4, 0x380), 0x0, "lea edi,[esi+eax*4+0x380]", nullptr, false},
    {Op::Add, ecx, edx, 0x0, "add ecx,edx", nullptr, false},
    {Op::Or, ecx, edx, 0x0, "or ecx,edx", nullptr, false},
    {Op::Xor, ecx, edx, 0x0, "xor ecx,edx", nullptr, false},
    {Op::And, ecx, edx, 0x0, "and ecx,edx", nullptr, false},
    {Op::Sub, ecx, edx, 0x0, "sub ecx,edx", nullptr, false},
    {Op::Sbb, ecx, edx, 0x0, "sbb ecx,edx", nullptr, false},
    {Op::Neg, eax, kNoOperand, 0x0, "neg eax", nullptr, false},
    {Op::Not, At(edi), kNoOperand, 0x0, "not [edi]", nullptr, false},
    {Op::Cmp, eax, At(esi, 8), 0x0, "cmp eax,[esi+0x8]", nullptr, false},
    {Op::Test, ecx, edx, 0x0, "test edx,ecx", nullptr, false},
    {Op::CallIndirect, eax, kNoOperand, 0x0, "call eax", "call rax", false},
    {Op::Ret, kNoOperand, kNoOperand, 0x0, "ret", nullptr, false},
    {Op::Push, ebp, kNoOperand, 0x0, "push ebp", "push rbp", false},
    {Op::Pop, edi, kNoOperand, 0x0, "pop edi", "pop rdi", false},
    {Op::Jcc, kNoOperand, kNoOperand, 0x0, "jo", nullptr, true},
    {Op::Cmov, eax, ecx, 0x4, "cmove eax,ecx", nullptr, false},
    {Op::Setcc, eax, kNoOperand, 0x5, "setne al", nullptr, false},
    {Op::ShlImm, ecx, kNoOperand, 0x3, "shl ecx,0x3", nullptr, false},
    {Op::ShrImm, ecx, kNoOperand, 0x3, "shr ecx,0x3", nullptr, false},
    {Op::RclImm, ecx, kNoOperand, 0x3, "rcl ecx,0x3", nullptr, false},
    {Op::SarImm, ecx, kNoOperand, 0x3, "sar ecx,0x3", nullptr, false},
    {Op::ShlCl, edx, kNoOperand, 0x0, "shl edx,cl", nullptr, false},
    {Op::ShrCl, edx, kNoOperand, 0x0, "shr edx,cl", nullptr, false},
    {Op::RclCl, edx, kNoOperand, 0x0, "rcl edx,cl", nullptr, false},
    {Op::SarCl, edx, kNoOperand, 0x0, "sar edx,cl", nullptr, false},
    {Op::Mul, ecx, kNoOperand, 0x0, "mul ecx", nullptr, false},
    {Op::TestImm, eax, kNoOperand, 0x100, "test eax,0x100", nullptr, false},
    {Op::Imul, eax, ecx, 0x0, "imul eax,ecx", nullptr, false},
    {Op::ImulImm, edx, ecx, 0xc, "imul edx,ecx,0xc", nullptr, false},
    {Op::AndImm, At(esi, 0x10), kNoOperand, 0x5, "and [esi+0x10],0x5", nullptr, false},
    {Op::OrImm, At(esi, 0x10), kNoOperand, 0x5, "or [esi+0x10],0x5", nullptr, false},
    {Op::XorImm, At(esi, 0x10), kNoOperand, 0x5, "xor [esi+0x10],0x5", nullptr, false},
    {Op::AddImm, At(esi, 0x10), kNoOperand, 0x5, "add [esi+0x10],0x5", nullptr, false},
    {Op::SubImm, At(esi, 0x10), kNoOperand, 0x5, "sub [esi+0x10],0x5", nullptr, false},
    {Op::Inc, ecx, kNoOperand, 0x0, "inc ecx", nullptr, false},
    {Op::Dec, At(edx), kNoOperand, 0x0, "dec [edx]", nullptr, false},
    {Op::CmpImm, eax, kNoOperand, 0x1000, "cmp eax,0x1000", nullptr, false},
    {Op::CallRel, kNoOperand, kNoOperand, 0x0, "call", nullptr, true},
    {Op::RetImm, kNoOperand, kNoOperand, 0x8, "ret 0x8", nullptr, false},
    {Op::Jmp, kNoOperand, kNoOperand, 0x0, "jmp", nullptr, true},
    {Op::Int3, kNoOperand, kNoOperand, 0x0, "int3", nullptr, false},
    {Op::RepMovsd, kNoOperand, kNoOperand, 0x0, "rep movs [edi],[esi]", "rep movs [rdi],[rsi]", false},
    {Op::Rdtsc, kNoOperand, kNoOperand, 0x0, "rdtsc", nullptr, false},
    {Op::Mfence, kNoOperand, kNoOperand, 0x0, "mfence", nullptr, false},
    {Op::Div, ecx, kNoOperand, 0x0, "div ecx", nullptr, false},
    {Op::OperandSizePrefix, kNoOperand, kNoOperand, 0x0, "data16", nullptr, true},
    {Op::AddressSizePrefix, kNoOperand, kNoOperand, 0x0, "addr", nullptr, true},
    {Op::Addps, Xmm{1}, At(ebx, 0x40), 0x0, "addps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Subps, Xmm{1}, At(ebx, 0x40), 0x0, "subps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Mulps, Xmm{1}, At(ebx, 0x40), 0x0, "mulps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Divps, Xmm{1}, At(ebx, 0x40), 0x0, "divps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Maxps, Xmm{1}, At(ebx, 0x40), 0x0, "maxps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Minps, Xmm{1}, At(ebx, 0x40), 0x0, "minps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Shufps, Xmm{1}, At(ebx, 0x40), 0x1b, "shufps xmm1,[ebx+0x40],0x1b", nullptr, false},
    {Op::Rsqrtps, Xmm{1}, At(ebx, 0x40), 0x0, "rsqrtps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Rcpps, Xmm{1}, At(ebx, 0x40), 0x0, "rcpps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Andps, Xmm{1}, At(ebx, 0x40), 0x0, "andps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Andnps, Xmm{1}, At(ebx, 0x40), 0x0, "andnps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Orps, Xmm{1}, At(ebx, 0x40), 0x0, "orps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Xorps, Xmm{1}, At(ebx, 0x40), 0x0, "xorps xmm1,[ebx+0x40]", nullptr, false},
    {Op::MovPacked, Xmm{1}, At(ebx, 0x40), 0x0, "movaps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Movaps, At(edi, 0x20), Xmm{3}, 0x0, "movaps [edi+0x20],xmm3", nullptr, false},
    {Op::Movups, Xmm{3}, At(edi, 0x24), 0x0, "movups xmm3,[edi+0x24]", nullptr, false},
    {Op::Movntps, At(edi), Xmm{2}, 0x0, "movntps [edi],xmm2", nullptr, false},
    {Op::Cmpps, Xmm{1}, At(ebx, 0x40), 0x1, "cmpltps xmm1,[ebx+0x40]", nullptr, false},
    {Op::MovlpsMem, Xmm{1}, At(esi, 8), 0x0, "movlps xmm1,[esi+0x8]", nullptr, false},
    {Op::MovhpsMem, At(esi, 8), Xmm{1}, 0x0, "movhps [esi+0x8],xmm1", nullptr, false},
    {Op::Cvtpi2ps, Xmm{1}, Mm{2}, 0x0, "cvtpi2ps xmm1,mm2", nullptr, false},
    {Op::Cvtps2pi, Mm{2}, Xmm{1}, 0x0, "cvtps2pi mm2,xmm1", nullptr, false},
    {Op::Cvtsi2ss, Xmm{1}, eax, 0x0, "cvtsi2ss xmm1,eax", nullptr, false},
    {Op::Cvttps2pi, Mm{3}, Xmm{4}, 0x0, "cvttps2pi mm3,xmm4", nullptr, false},
    {Op::Movhlps, Xmm{1}, Xmm{2}, 0x0, "movhlps xmm1,xmm2", nullptr, false},
    {Op::Movlhps, Xmm{1}, Xmm{2}, 0x0, "movlhps xmm1,xmm2", nullptr, false},
    {Op::Unpckhps, Xmm{1}, At(ebx, 0x40), 0x0, "unpckhps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Unpcklps, Xmm{1}, At(ebx, 0x40), 0x0, "unpcklps xmm1,[ebx+0x40]", nullptr, false},
    {Op::Movmskps, eax, Xmm{3}, 0x0, "movmskps eax,xmm3", nullptr, false},
    {Op::Addss, Xmm{1}, At(ebx, 0x40), 0x0, "addss xmm1,[ebx+0x40]", nullptr, false},
    {Op::Subss, Xmm{1}, At(ebx, 0x40), 0x0, "subss xmm1,[ebx+0x40]", nullptr, false},
    {Op::Mulss, Xmm{1}, At(ebx, 0x40), 0x0, "mulss xmm1,[ebx+0x40]", nullptr, false},
    {Op::Divss, Xmm{1}, At(ebx, 0x40), 0x0, "divss xmm1,[ebx+0x40]", nullptr, false},
    {Op::Movss, Xmm{1}, At(ebx, 0x40), 0x0, "movss xmm1,[ebx+0x40]", nullptr, false},
    {Op::Cmpss, Xmm{1}, At(ebx, 0x40), 0x2, "cmpless xmm1,[ebx+0x40]", nullptr, false},
    {Op::Stmxcsr, At(ebx), kNoOperand, 0x0, "stmxcsr [ebx]", nullptr, false},
    {Op::Ldmxcsr, At(esp, 4), kNoOperand, 0x0, "ldmxcsr [esp+0x4]", "ldmxcsr [rsp+0x4]", false},
    {Op::Fxsave, At(esi, 0x200), kNoOperand, 0x0, "fxsave [esi+0x200]", nullptr, false},
    {Op::Emms, kNoOperand, kNoOperand, 0x0, "emms", nullptr, false},
    {Op::MovdMmx, Mm{1}, eax, 0x0, "movd mm1,eax", nullptr, false},
    {Op::MovqMmx, Mm{1}, At(esi, 0x10), 0x0, "movq mm1,[esi+0x10]", nullptr, false},
    {Op::MmxPunpcklbw, Mm{1}, Mm{3}, 0x0, "punpcklbw mm1,mm3", nullptr, false},
    {Op::MmxPunpcklwd, Mm{1}, Mm{3}, 0x0, "punpcklwd mm1,mm3", nullptr, false},
    {Op::MmxPunpckldq, Mm{1}, Mm{3}, 0x0, "punpckldq mm1,mm3", nullptr, false},
    {Op::MmxPacksswb, Mm{1}, Mm{3}, 0x0, "packsswb mm1,mm3", nullptr, false},
    {Op::MmxPcmpgtb, Mm{1}, Mm{3}, 0x0, "pcmpgtb mm1,mm3", nullptr, false},
    {Op::MmxPcmpgtw, Mm{1}, Mm{3}, 0x0, "pcmpgtw mm1,mm3", nullptr, false},
    {Op::MmxPcmpgtd, Mm{1}, Mm{3}, 0x0, "pcmpgtd mm1,mm3", nullptr, false},
    {Op::MmxPcmpeqd, Mm{1}, Mm{3}, 0x0, "pcmpeqd mm1,mm3", nullptr, false},
    {Op::MmxPackuswb, Mm{1}, Mm{3}, 0x0, "packuswb mm1,mm3", nullptr, false},
    {Op::MmxPunpckhbw, Mm{1}, Mm{3}, 0x0, "punpckhbw mm1,mm3", nullptr, false},
    {Op::MmxPunpckhwd, Mm{1}, Mm{3}, 0x0, "punpckhwd mm1,mm3", nullptr, false},
    {Op::MmxPunpckhdq, Mm{1}, Mm{3}, 0x0, "punpckhdq mm1,mm3", nullptr, false},
    {Op::MmxPackssdw, Mm{1}, Mm{3}, 0x0, "packssdw mm1,mm3", nullptr, false},
    {Op::MmxPand, Mm{1}, Mm{3}, 0x0, "pand mm1,mm3", nullptr, false},
    {Op::MmxPandn, Mm{1}, Mm{3}, 0x0, "pandn mm1,mm3", nullptr, false},
    {Op::MmxPor, Mm{1}, Mm{3}, 0x0, "por mm1,mm3", nullptr, false},
    {Op::MmxPxor, Mm{1}, Mm{3}, 0x0, "pxor mm1,mm3", nullptr, false},
    {Op::MmxPsubd, Mm{1}, Mm{3}, 0x0, "psubd mm1,mm3", nullptr, false},
    {Op::MmxPaddd, Mm{1}, Mm{3}, 0x0, "paddd mm1,mm3", nullptr, false},
    {Op::MmxPsradImm, Mm{2}, kNoOperand, 0x4, "psrad mm2,0x4", nullptr, false},
    {Op::MmxPslldImm, Mm{2}, kNoOperand, 0x4, "pslld mm2,0x4", nullptr, false},
    {Op::MmxPsrldImm, Mm{2}, kNoOperand, 0x4, "psrld mm2,0x4", nullptr, false},
    {Op::MovdXmm, Xmm{1}, ecx, 0x0, "movd xmm1,ecx", nullptr, false},
    {Op::MovqStore, Xmm{2}, At(edi, 8), 0x0, "movq [edi+0x8],xmm2", nullptr, false},
    {Op::MovqLoad, Xmm{2}, At(edi, 8), 0x0, "movq xmm2,[edi+0x8]", nullptr, false},
    {Op::Movsd, Xmm{2}, At(edi, 8), 0x0, "movsd xmm2,[edi+0x8]", nullptr, false},
    {Op::Punpcklbw, Xmm{2}, Xmm{5}, 0x0, "punpcklbw xmm2,xmm5", nullptr, false},
    {Op::Punpcklwd, Xmm{2}, Xmm{5}, 0x0, "punpcklwd xmm2,xmm5", nullptr, false},
    {Op::Punpckldq, Xmm{2}, Xmm{5}, 0x0, "punpckldq xmm2,xmm5", nullptr, false},
    {Op::Punpcklqdq, Xmm{2}, Xmm{5}, 0x0, "punpcklqdq xmm2,xmm5", nullptr, false},
    {Op::Packsswb, Xmm{2}, Xmm{5}, 0x0, "packsswb xmm2,xmm5", nullptr, false},
    {Op::Pcmpgtw, Xmm{2}, Xmm{5}, 0x0, "pcmpgtw xmm2,xmm5", nullptr, false},
    {Op::Pcmpgtd, Xmm{2}, Xmm{5}, 0x0, "pcmpgtd xmm2,xmm5", nullptr, false},
    {Op::Pcmpeqd, Xmm{2}, Xmm{5}, 0x0, "pcmpeqd xmm2,xmm5", nullptr, false},
    {Op::Pmuludq, Xmm{2}, Xmm{5}, 0x0, "pmuludq xmm2,xmm5", nullptr, false},
    {Op::Packuswb, Xmm{2}, Xmm{5}, 0x0, "packuswb xmm2,xmm5", nullptr, false},
    {Op::Punpckhbw, Xmm{2}, Xmm{5}, 0x0, "punpckhbw xmm2,xmm5", nullptr, false},
    {Op::Punpckhwd, Xmm{2}, Xmm{5}, 0x0, "punpckhwd xmm2,xmm5", nullptr, false},
    {Op::Punpckhdq, Xmm{2}, Xmm{5}, 0x0, "punpckhdq xmm2,xmm5", nullptr, false},
    {Op::Punpckhqdq, Xmm{2}, Xmm{5}, 0x0, "punpckhqdq xmm2,xmm5", nullptr, false},
    {Op::Packssdw, Xmm{2}, Xmm{5}, 0x0, "packssdw xmm2,xmm5", nullptr, false},
    {Op::Pand, Xmm{2}, Xmm{5}, 0x0, "pand xmm2,xmm5", nullptr, false},
    {Op::Pandn, Xmm{2}, Xmm{5}, 0x0, "pandn xmm2,xmm5", nullptr, false},
    {Op::Por, Xmm{2}, Xmm{5}, 0x0, "por xmm2,xmm5", nullptr, false},
    {Op::Pxor, Xmm{2}, Xmm{5}, 0x0, "pxor xmm2,xmm5", nullptr, false},
    {Op::Psubd, Xmm{2}, Xmm{5}, 0x0, "psubd xmm2,xmm5", nullptr, false},
    {Op::Psubq, Xmm{2}, Xmm{5}, 0x0, "psubq xmm2,xmm5", nullptr, false},
    {Op::Paddd, Xmm{2}, Xmm{5}, 0x0, "paddd xmm2,xmm5", nullptr, false},
    {Op::PsradImm, Xmm{3}, kNoOperand, 0x2, "psrad xmm3,0x2", nullptr, false},
    {Op::PslldImm, Xmm{3}, kNoOperand, 0x2, "pslld xmm3,0x2", nullptr, false},
    {Op::PslldqImm, Xmm{3}, kNoOperand, 0x2, "pslldq xmm3,0x2", nullptr, false},
    {Op::PsrldImm, Xmm{3}, kNoOperand, 0x2, "psrld xmm3,0x2", nullptr, false},
    {Op::PsrldqImm, Xmm{3}, kNoOperand, 0x2, "psrldq xmm3,0x2", nullptr, false},
    {Op::Pshufd, Xmm{1}, Xmm{2}, 0x1b, "pshufd xmm1,xmm2,0x1b", nullptr, false},
    {Op::Pshuflw, Xmm{1}, Xmm{2}, 0x1b, "pshuflw xmm1,xmm2,0x1b", nullptr, false},
    {Op::Pshufhw, Xmm{1}, Xmm{2}, 0x1b, "pshufhw xmm1,xmm2,0x1b", nullptr, false},
    {Op::Movdq2q, Mm{1}, Xmm{2}, 0x0, "movdq2q mm1,xmm2", nullptr, false},
    {Op::Movdqa, Xmm{1}, At(ebx, 0x40), 0x0, "movdqa xmm1,[ebx+0x40]", nullptr, false},
    {Op::Movdqu, At(edi, 4), Xmm{1}, 0x0, "movdqu [edi+0x4],xmm1", nullptr, false},
    {Op::Movntpd, At(edi), Xmm{1}, 0x0, "movntpd [edi],xmm1", nullptr, false},
    {Op::Movntdq, At(edi), Xmm{1}, 0x0, "movntdq [edi],xmm1", nullptr, false},
    {Op::Movnti, At(edi), eax, 0x0, "movnti [edi],eax", nullptr, false},
    {Op::Cvtps2dq, Xmm{2}, Xmm{5}, 0x0, "cvtps2dq xmm2,xmm5", nullptr, false},
    {Op::Cvttps2dq, Xmm{2}, Xmm{5}, 0x0, "cvttps2dq xmm2,xmm5", nullptr, false},
    {Op::Cvtdq2ps, Xmm{2}, Xmm{5}, 0x0, "cvtdq2ps xmm2,xmm5", nullptr, false},
    {Op::Sqrtps, Xmm{2}, Xmm{5}, 0x0, "sqrtps xmm2,xmm5", nullptr, false},
    {Op::Pminsw, Xmm{2}, Xmm{5}, 0x0, "pminsw xmm2,xmm5", nullptr, false},
    {Op::Pmaxsw, Xmm{2}, Xmm{5}, 0x0, "pmaxsw xmm2,xmm5", nullptr, false},
    {Op::Pextrw, eax, Xmm{2}, 0x3, "pextrw eax,xmm2,0x3", nullptr, false},
    {Op::Paddw, Xmm{2}, Xmm{5}, 0x0, "paddw xmm2,xmm5", nullptr, false},
    {Op::Psubw, Xmm{2}, Xmm{5}, 0x0, "psubw xmm2,xmm5", nullptr, false},
    {Op::Pmullw, Xmm{2}, Xmm{5}, 0x0, "pmullw xmm2,xmm5", nullptr, false},
    {Op::Pmulhw, Xmm{2}, Xmm{5}, 0x0, "pmulhw xmm2,xmm5", nullptr, false},
    {Op::Cvtdq2pd, Xmm{2}, Xmm{5}, 0x0, "cvtdq2pd xmm2,xmm5", nullptr, false},
    {Op::Cvtpd2dq, Xmm{2}, Xmm{5}, 0x0, "cvtpd2dq xmm2,xmm5", nullptr, false},
    {Op::Cvtpd2ps, Xmm{2}, Xmm{5}, 0x0, "cvtpd2ps xmm2,xmm5", nullptr, false},
    {Op::Cvtps2pd, Xmm{2}, Xmm{5}, 0x0, "cvtps2pd xmm2,xmm5", nullptr, false},
    {Op::Addpd, Xmm{2}, Xmm{5}, 0x0, "addpd xmm2,xmm5", nullptr, false},
    {Op::Mulpd, Xmm{2}, At(ebx, 0x800), 0x0, "mulpd xmm2,[ebx+0x800]", nullptr, false},
    {Op::Prefetchnta, At(esi, 0x40), kNoOperand, 0x0, "prefetchnta [esi+0x40]", nullptr, false},
    {Op::Prefetcht0, At(esi, 0x40), kNoOperand, 0x0, "prefetcht0 [esi+0x40]", nullptr, false},
    {Op::Prefetcht1, At(esi, 0x40), kNoOperand, 0x0, "prefetcht1 [esi+0x40]", nullptr, false},
    {Op::Prefetcht2, At(esi, 0x40), kNoOperand, 0x0, "prefetcht2 [esi+0x40]", nullptr, false},
    {Op::Prefetch, At(esi, 0x40), kNoOperand, 0x0, "prefetch [esi+0x40]", nullptr, false},
    {Op::Femms, kNoOperand, kNoOperand, 0x0, "femms", nullptr, false},
    {Op::Pfadd, Mm{1}, At(esi, 8), 0x0, "pfadd mm1,[esi+0x8]", nullptr, false},
    {Op::Pfsub, Mm{1}, At(esi, 8), 0x0, "pfsub mm1,[esi+0x8]", nullptr, false},
    {Op::Pfmul, Mm{1}, At(esi, 8), 0x0, "pfmul mm1,[esi+0x8]", nullptr, false},
    {Op::Pfmax, Mm{1}, At(esi, 8), 0x0, "pfmax mm1,[esi+0x8]", nullptr, false},
    {Op::Pfmin, Mm{1}, At(esi, 8), 0x0, "pfmin mm1,[esi+0x8]", nullptr, false},
    {Op::Pfacc, Mm{1}, At(esi, 8), 0x0, "pfacc mm1,[esi+0x8]", nullptr, false},
    {Op::Pfrcp, Mm{1}, At(esi, 8), 0x0, "pfrcp mm1,[esi+0x8]", nullptr, false},
    {Op::Pfrcpit1, Mm{1}, At(esi, 8), 0x0, "pfrcpit1 mm1,[esi+0x8]", nullptr, false},
    {Op::Pfrcpit2, Mm{1}, At(esi, 8), 0x0, "pfrcpit2 mm1,[esi+0x8]", nullptr, false},
    {Op::Pfrsqrt, Mm{1}, At(esi, 8), 0x0, "pfrsqrt mm1,[esi+0x8]", nullptr, false},
    {Op::Pfrsqit1, Mm{1}, At(esi, 8), 0x0, "pfrsqit1 mm1,[esi+0x8]", nullptr, false},
    {Op::Pf2id, Mm{1}, At(esi, 8), 0x0, "pf2id mm1,[esi+0x8]", nullptr, false},
    {Op::Pi2fw, Mm{1}, At(esi, 8), 0x0, "pi2fw mm1,[esi+0x8]", nullptr, false},
    {Op::Pi2fd, Mm{1}, At(esi, 8), 0x0, "pi2fd mm1,[esi+0x8]", nullptr, false},
    {Op::Pfcmpeq, Mm{1}, At(esi, 8), 0x0, "pfcmpeq mm1,[esi+0x8]", nullptr, false},
    {Op::Pfcmpge, Mm{1}, At(esi, 8), 0x0, "pfcmpge mm1,[esi+0x8]", nullptr, false},
    {Op::Pfcmpgt, Mm{1}, At(esi, 8), 0x0, "pfcmpgt mm1,[esi+0x8]", nullptr, false},
    {Op::Pswapd, Mm{1}, At(esi, 8), 0x0, "pswapd mm1,[esi+0x8]", nullptr, false},
    {Op::Pfnacc, Mm{1}, At(esi, 8), 0x0, "pfnacc mm1,[esi+0x8]", nullptr, false},
    {Op::Pshufw, Mm{1}, Mm{2}, 0x1b, "pshufw mm1,mm2,0x1b", nullptr, false},
    {Op::MovByte, At(edi, 3), ecx, 0x0, "mov [edi+0x3],cl", nullptr, false},
};

std::string Expected64(const EncodingCase& c) {
  if (c.text64) return c.text64;
  return std::regex_replace(c.text32, std::regex(R"((\[|\+)e([a-z]{2}))"), "$1r$2");
}

JitInstr Record(Op op, Operand dst, Operand src = kNoOperand, uint32_t imm0 = 0, uint32_t imm1 = 0) {
  return JitInstr{
      .op = op, .src = src.word, .srcDisp = src.disp, .dst = dst.word, .dstDisp = dst.disp, .imm0 = imm0, .imm1 = imm1};
}

TEST(Encoding, EveryTemplateDisassemblesAsIntended) {
  std::vector<bool> covered(static_cast<size_t>(Op::kTemplateCount));
  covered[static_cast<size_t>(Op::Nop)] = true;  // The alignment tests cover it.
  for (const bool is64 : {false, true}) {
    EmitterFixture fixture(is64);
    std::vector<std::vector<uint8_t>> encodings;
    for (const EncodingCase& c : kCases) {
      encodings.push_back(fixture.encode(Record(c.op, c.dst, c.src, c.imm)));
      ASSERT_FALSE(encodings.back().empty()) << TemplateOf(c.op).mnemonic << (is64 ? " in 64-bit code" : "");
      covered[static_cast<size_t>(c.op)] = true;
    }
    const std::vector<std::string> texts = Disassemble(encodings, is64);
    ASSERT_EQ(texts.size(), std::size(kCases));
    for (size_t i = 0; i < texts.size(); ++i) {
      const EncodingCase& c = kCases[i];
      const std::string expected = is64 ? Expected64(c) : c.text32;
      const std::string got = WithoutSizes(texts[i]);
      if (c.prefixOnly)
        EXPECT_EQ(got.substr(0, expected.size()), expected) << HexBytes(encodings[i]);
      else
        EXPECT_EQ(got, expected) << HexBytes(encodings[i]) << (is64 ? " in 64-bit code" : " in 32-bit code");
    }
  }
  for (size_t op = 0; op < covered.size(); ++op) EXPECT_TRUE(covered[op]) << Templates()[op].mnemonic;
}

/// What only 64-bit code has: pointer-wide registers and accesses, the extended registers and 64-bit immediates.
TEST(Encoding, SixtyFourBitForms) {
  struct Wide {
    JitInstr record;
    const char* text;
  };
  const Wide kWide[] = {
      {Record(Op::Add, Ptr(edx), Ptr(eax)), "add rdx,rax"},
      {Record(Op::MovLoad, Ptr(edi), At(esi, 3760)), "mov rdi,QWORD PTR [rsi+0xeb0]"},
      {Record(Op::MovLoad, At(esi, 3768), Ptr(ebp)), "mov QWORD PTR [rsi+0xeb8],rbp"},
      {Record(Op::AddImm, At(esi, 3768).pointerSized(), kNoOperand, 16), "add QWORD PTR [rsi+0xeb8],0x10"},
      {Record(Op::MovLoad, edi, At(esi, 4052)), "mov edi,DWORD PTR [rsi+0xfd4]"},
      {Record(Op::MovRegImm, Ptr(eax), kNoOperand, 0x9ABCDEF0, 0x12345678), "movabs rax,0x123456789abcdef0"},
      {Record(Op::MovLoad, r9d, eax), "mov r9d,eax"},
      {Record(Op::Addps, Xmm{12}, At(ebx, 0x40)), "addps xmm12,XMMWORD PTR [rbx+0x40]"},
      {Record(Op::Movaps, Xmm{15}, Xmm{8}), "movaps xmm15,xmm8"},
      {Record(Op::Lea, Ptr(esi), At(esi, 896)), "lea rsi,[rsi+0x380]"},
      {Record(Op::Push, Ptr(ebx)), "push rbx"},
      {Record(Op::Push, Gpr{8}), "push r8"},
      {Record(Op::MovByte, At(edi, 3), esi), "mov BYTE PTR [rdi+0x3],sil"},
      {Record(Op::Setcc, edi, kNoOperand, 4), "sete dil"},
      {Record(Op::Cvtsi2ss, Xmm{9}, Ptr(ecx)), "cvtsi2ss xmm9,rcx"},
      {Record(Op::MovdXmm, Ptr(eax), Xmm{3}), "movq rax,xmm3"},
      {Record(Op::MovLoad, eax, At(Gpr{13})), "mov eax,DWORD PTR [r13+0x0]"},
      {Record(Op::MovLoad, eax, At(Gpr{12}, 8)), "mov eax,DWORD PTR [r12+0x8]"},
  };
  EmitterFixture fixture(true);
  std::vector<std::vector<uint8_t>> encodings;
  for (const Wide& w : kWide) encodings.push_back(fixture.encode(w.record));
  const std::vector<std::string> texts = Disassemble(encodings, true);
  ASSERT_EQ(texts.size(), std::size(kWide));
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], kWide[i].text) << HexBytes(encodings[i]);
}

TEST(Encoding, AddressFormsTakeTheShortestEncoding) {
  struct Form {
    Operand src;
    std::vector<uint8_t> bytes;
  };
  const Form kForms[] = {
      {At(esp, 8), {0x8B, 0x44, 0x24, 0x08}},                 // ESP as a base needs a SIB byte
      {At(ebp), {0x8B, 0x45, 0x00}},                          // EBP as a base needs a displacement
      {At(eax, 0), {0x8B, 0x00}},                             // a zero displacement goes
      {At(ebx, 0x40), {0x8B, 0x43, 0x40}},                    // narrowed to disp8
      {At(ebx, -128), {0x8B, 0x43, 0x80}},                    //
      {At(ebx, 0x80), {0x8B, 0x83, 0x80, 0x00, 0x00, 0x00}},  // disp32 stays
      {At(ebp, ecx, 4), {0x8B, 0x44, 0x8D, 0x00}},            // EBP as the base of a SIB form
      {At(edx, ecx, 8, 0x10), {0x8B, 0x44, 0xCA, 0x10}},
  };
  for (const bool is64 : {false, true}) {
    EmitterFixture fixture(is64);
    for (const Form& f : kForms) EXPECT_EQ(fixture.encode(Record(Op::MovLoad, eax, f.src)), f.bytes) << f.src.disp;
  }
}

TEST(Encoding, StoreFormsAndTheMoveChoice) {
  EmitterFixture fixture(false);
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(fixture.encode(Record(Op::MovLoad, At(ecx, 4), edx)), (Bytes{0x89, 0x51, 0x04}));
  EXPECT_EQ(fixture.encode(Record(Op::MovLoad, edx, At(ecx, 4))), (Bytes{0x8B, 0x51, 0x04}));
  EXPECT_EQ(fixture.encode(Record(Op::MovdMmx, eax, Mm{1})), (Bytes{0x0F, 0x7E, 0xC8}));
  EXPECT_EQ(fixture.encode(Record(Op::MovPacked, Xmm{0}, At(ebx, 0x20))), (Bytes{0x0F, 0x28, 0x43, 0x20}));
  EXPECT_EQ(fixture.encode(Record(Op::MovPacked, Xmm{0}, At(ebx, 0x24))), (Bytes{0x0F, 0x10, 0x43, 0x24}));
  EXPECT_EQ(fixture.encode(Record(Op::MovPacked, At(ebx, 0x24), Xmm{0})), (Bytes{0x0F, 0x11, 0x43, 0x24}));
}

TEST(Encoding, CodeThatCannotHoldTheRecordIsRefused) {
  struct Refusal {
    bool is64;
    JitInstr record;
    const char* why;
  };
  const Refusal kRefusals[] = {
      {true, Record(Op::MovLoad, eax, AtAbsolute(0x1000)), "an absolute address in 64-bit code"},
      {true, Record(Op::MovLoad, eax, AtIndex(ecx, 4, 0x40)), "an index without a base in 64-bit code"},
      {false, Record(Op::MovLoad, Gpr{9}, eax), "an extended register in 32-bit code"},
      {false, Record(Op::Movaps, Xmm{8}, Xmm{1}), "an extended XMM register in 32-bit code"},
      {true, Record(Op::MovLoad, eax, At(ebx, Gpr{9}, 4)), "an extended index register"},
      {true, Record(Op::MovLoad, eax, At(ebx, esp, 4)), "ESP as an index"},
      {false, Record(Op::MovLoad, At(edi), At(esi)), "two memory operands"},
      {false, Record(Op::Setcc, esi, kNoOperand, 4), "SETcc of DH where SIL was meant"},
  };
  for (const Refusal& r : kRefusals) {
    EmitterFixture fixture(r.is64);
    EXPECT_TRUE(fixture.encode(r.record).empty()) << r.why;
    EXPECT_EQ(fixture.emitter().status, EmitStatus::Unsupported) << r.why;
  }
}

}  // namespace
}  // namespace vek::jit::x86
