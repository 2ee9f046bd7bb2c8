// Instruction records as assembly text, for failing tests and for reading what a generator built.
#include <cstdarg>
#include <cstdio>

#include "jit/x86/x86_emitter.h"

namespace vek::jit::x86 {
namespace {

// The declaration stands apart from the definition to carry the attribute, which lets the compiler
// check each call's arguments against its format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // One call yields at most 159 characters, since vsnprintf cuts longer text to fit the buffer
  // with its terminator. Longer output has to be built from several calls.
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

constexpr const char* kGpr32[] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                  "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
constexpr const char* kGprPtr[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                   "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
// Indexed by condition number in the order of Cond, so neighbours that differ in bit 0 are
// opposites: 4 is "e", 5 is "ne".
constexpr const char* kConditions[] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                                       "s", "ns", "p", "np", "l", "ge", "le", "g"};

std::string RegisterName(OperandWord w) {
  switch (w.kind()) {
    case RegKind::Gpr32: return kGpr32[w.reg()];
    case RegKind::Pointer: return kGprPtr[w.reg()];
    case RegKind::Mmx: return Format("mm%u", w.reg() & 7);
    case RegKind::Xmm: return Format("xmm%u", w.reg());
  }
  return "?";
}

std::string Displacement(int32_t disp) {
  if (disp == 0) return "";
  // Widening before the negation keeps the lowest value representable: INT32_MIN prints as " -
  // 0x80000000", and -8 as " - 0x8".
  return disp < 0 ? Format(" - 0x%llx", static_cast<unsigned long long>(-static_cast<int64_t>(disp)))
                  : Format(" + 0x%x", static_cast<unsigned>(disp));
}

// An absent operand gives empty text, which PrintInstrList relies on to leave it out. Registers
// inside brackets take their pointer-width names whatever the kind, because on a memory operand
// the kind sizes the access.
std::string OperandText(Operand op) {
  const OperandWord w = op.word;
  const AddrClass c = w.addrClass();
  if (c == AddrClass::None) return "";
  if (c == AddrClass::Register) return RegisterName(w);
  const char* width = w.kind() == RegKind::Pointer ? "ptr " : "";
  // In the index-only forms the register field holds the index, so this is then the name that gets
  // scaled.
  const std::string base = kGprPtr[w.reg()];
  if (c == AddrClass::Absolute) return Format("%s[0x%x]", width, static_cast<unsigned>(op.disp));
  if (IsIndexOnlyClass(c)) {
    const int scale = c == AddrClass::Index2Disp32 ? 2 : c == AddrClass::Index4Disp32 ? 4 : 8;
    return Format("%s[%s*%d%s]", width, base.c_str(), scale, Displacement(op.disp).c_str());
  }
  if (IsBaseIndexClass(c)) {
    // Three displacement forms share each scale, so the division drops the form: class 19,
    // BaseIndex2 with disp32, gives (19 - 14) / 3 = 1 and scale 2.
    const int scale = 1 << ((static_cast<int>(c) - 14) / 3);
    const std::string index =
        w.index() == OperandWord::kNoIndex ? "" : Format(" + %s*%d", kGprPtr[w.index() & 15], scale);
    return Format("%s[%s%s%s]", width, base.c_str(), index.c_str(), Displacement(op.disp).c_str());
  }
  return Format("%s[%s%s]", width, base.c_str(), Displacement(op.disp).c_str());
}

}  // namespace

std::string PrintInstrList(std::span<const JitInstr> records) {
  std::string text;
  for (const JitInstr& r : records) {
    text += Format("%5u: ", r.index);
    // Handled before the template lookup, so a pseudo-operation is shown by its number and raw
    // operands.
    if (IsPseudoOp(r.op)) {
      text += Format("pseudo%d %s, %s (0x%x)\n", static_cast<int>(r.op), OperandText(r.destination()).c_str(),
                     OperandText(r.source()).c_str(), r.imm0);
      continue;
    }
    const InstrTemplate& t = TemplateOf(r.op);
    if (r.op == Op::Nop) {
      text += r.imm0 ? Format("align %u\n", r.imm0) : std::string("label\n");
      continue;
    }
    std::string name = t.mnemonic;
    // Jcc carries its condition in the destination word, other conditional instructions in imm0;
    // the masks keep both within the sixteen names.
    if (r.op == Op::Jcc) name += kConditions[r.dst.bits & 15];
    if (t.trailing == Trailing::Condition) name += kConditions[r.imm0 & 15];
    text += name;
    if (t.flags & kBranch) {
      text += Format(" @%u\n", r.branchTarget());
      continue;
    }
    std::string operands;
    for (const Operand& op : {r.destination(), r.source()}) {
      const std::string o = OperandText(op);
      if (o.empty()) continue;
      operands += operands.empty() ? " " + o : ", " + o;
    }
    // A trailing condition is not listed here because it already went into the mnemonic.
    const bool hasImmediate = t.trailing == Trailing::Imm8 || t.trailing == Trailing::Imm16 ||
                              t.trailing == Trailing::Imm32 || t.trailing == Trailing::ImmPointer;
    if (hasImmediate) operands += Format("%s0x%x", operands.empty() ? " " : ", ", r.imm0);
    text += operands + "\n";
  }
  return text;
}

}  // namespace vek::jit::x86
