// A stage routine's frame and loop, and the stores of its outputs. The routine is called with the image in the first
// argument, the vertex count in the second and the run record in the third, through the convention whose saved
// registers the frame keeps: RBX, RBP, RSI, RDI and XMM6-XMM15 (in 32-bit code EBX, EBP, ESI and EDI).
#include "jit/gen/generators.h"
#include "jit/gen/math.h"
#include "jit/run_record.h"
#include "jit/x86/instr.h"

namespace vek::jit::gen {

using namespace x86;

namespace {

constexpr int32_t kXmmSaveBytes = 160;
constexpr uint32_t kRoundingControl = 0x6000, kDenormalsAreZero = 0x40;

Mem Record(int32_t offset) { return At(esi, offset); }

void PatchToNext(JitEmitter& e, uint16_t branch) {
  const std::span<JitInstr> records = RecordsOf(*e.instrList);
  if (branch < records.size()) JitPatchBranchTarget(&records[branch], JitNextIndex(e), kBranchMark);
}

}  // namespace

namespace {

/// Saves what the caller keeps and takes the arguments: the image to EBX, the count to ECX, the record to ESI. Code
/// without SSE touches no XMM register, so it saves none.
void GenFrameEntry(JitEmitter& e, bool saveXmm) {
  if (e.is64Bit()) {
    for (const Gpr r : {ebp, esi, edi, ebx}) JitEmitDst(e, Op::Push, Ptr(r));
    if (saveXmm) {
      JitEmit(e, Op::MovLoad, Ptr(ebx), Ptr(esp));
      JitEmitDstImm(e, Op::SubImm, Ptr(esp), kXmmSaveBytes + 8);
      JitEmitDstImm(e, Op::AndImm, Ptr(esp), static_cast<uint32_t>(-16));
      JitEmit(e, Op::MovLoad, At(esp, kXmmSaveBytes).pointerSized(), Ptr(ebx));
      for (uint8_t i = 0; i < 10; ++i) JitEmit(e, Op::Movaps, At(esp, 16 * i), Xmm{static_cast<uint8_t>(6 + i)});
    }
    JitEmit(e, Op::MovLoad, Ptr(ebx), Ptr(ecx));
    JitEmit(e, Op::MovLoad, Ptr(ecx), Ptr(edx));
    JitEmit(e, Op::MovLoad, Ptr(esi), Ptr(Gpr{8}));
  } else {
    JitEmitDst(e, Op::Push, Ptr(ebp));
    JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(esp));
    for (const Gpr r : {ebx, esi, edi}) JitEmitDst(e, Op::Push, Ptr(r));
    JitEmit(e, Op::MovLoad, Ptr(ebx), Ptr(ecx));
    JitEmit(e, Op::MovLoad, Ptr(ecx), Ptr(edx));
    JitEmit(e, Op::MovLoad, Ptr(esi), At(ebp, 8));
  }
}

void GenFrameExit(JitEmitter& e, bool savedXmm) {
  if (e.is64Bit()) {
    if (savedXmm) {
      for (uint8_t i = 0; i < 10; ++i) JitEmit(e, Op::Movaps, Xmm{static_cast<uint8_t>(6 + i)}, At(esp, 16 * i));
      JitEmit(e, Op::MovLoad, Ptr(esp), At(esp, kXmmSaveBytes).pointerSized());
    }
    for (const Gpr r : {ebx, edi, esi, ebp}) JitEmitDst(e, Op::Pop, Ptr(r));
    JitEmit(e, Op::Ret, kNoOperand);
  } else {
    for (const Gpr r : {edi, esi, ebx, ebp}) JitEmitDst(e, Op::Pop, Ptr(r));
    JitEmitImm(e, Op::RetImm, 4);
  }
}

/// log2 of the vertices of one iteration.
uint32_t GroupShift(const JitTranslator& t) { return t.twoLanes() ? 1 : 2; }

}  // namespace

void GenPrologue(JitTranslator& t) {
  JitEmitter& e = t.e();
  GenFrameEntry(e, !t.twoLanes());
  JitEmitDstImm(e, Op::ShrImm, ecx, GroupShift(t));
  JitEmit(e, Op::MovLoad, Record(kGroupsLeft), ecx);
  if (t.twoLanes()) {
    // The packed-float instructions round as they do, whatever MXCSR says.
    JitEmit(e, Op::Femms, kNoOperand);
    t.loopHead = JitEmitLabel(e);
    return;
  }
  if (!e.hasSse2()) JitEmit(e, Op::Emms, kNoOperand);
  // The routine runs with round-to-nearest, and with denormals as zero where the program asks for it; MXCSR is
  // loaded only when the caller's differs, and given back at the end.
  const Operand image = Pool(t, PoolEntry::Scratch);
  JitEmit(e, Op::Xor, eax, eax);
  JitEmit(e, Op::MovLoad, Record(kMxcsrChanged), eax);
  JitEmitDst(e, Op::Stmxcsr, Record(kSavedMxcsr));
  JitEmit(e, Op::MovLoad, eax, Record(kSavedMxcsr));
  JitEmit(e, Op::MovLoad, image, eax);
  JitEmitDstImm(e, Op::TestImm, image, kRoundingControl);
  const uint16_t nearest = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  JitEmitDstImm(e, Op::AndImm, eax, ~kRoundingControl);
  JitEmitDstImm(e, Op::OrImm, Record(kMxcsrChanged), 1);
  PatchToNext(e, nearest);
  if (e.isa & kIsaDenormalsAsZero) {
    JitEmitDstImm(e, Op::TestImm, eax, kDenormalsAreZero);
    const uint16_t already = JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
    JitEmitDstImm(e, Op::OrImm, eax, kDenormalsAreZero);
    JitEmitDstImm(e, Op::OrImm, Record(kMxcsrChanged), 1);
    PatchToNext(e, already);
  }
  JitEmit(e, Op::MovLoad, image, eax);
  JitEmitDstImm(e, Op::TestImm, Record(kMxcsrChanged), 1);
  const uint16_t unchanged = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  JitEmitDst(e, Op::Ldmxcsr, image);
  PatchToNext(e, unchanged);
  t.loopHead = JitEmitLabel(e);
}

uint16_t GenBatchStep(JitTranslator& t) {
  if (t.outputMode() != OutputMode::Indexed) return 0;
  JitEmitter& e = t.e();
  // EAX = 1 when none of the group's four vertex words has the used mark.
  JitEmit(e, Op::MovLoad, Ptr(edi), Record(kVertexFlags).pointerSized());
  JitEmit(e, Op::MovLoad, eax, At(edi, 0));
  for (int32_t k = 1; k < 1 << GroupShift(t); ++k) JitEmit(e, Op::Or, eax, At(edi, 4 * k));
  JitEmitDstImm(e, Op::AndImm, eax, kClipUsed);
  JitEmitDstImm(e, Op::XorImm, eax, 1);
  JitEmit(e, Op::Add, Record(kSkippedGroups), eax);
  JitEmit(e, Op::Test, eax, eax);
  return JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
}

uint16_t GenEpilogue(JitTranslator& t, std::span<const uint8_t> advancedSlots) {
  JitEmitter& e = t.e();
  // A group that the indexed road skips writes nothing, and its outputs move on as a written group's do.
  const uint16_t skipped = t.outputMode() == OutputMode::Indexed ? JitEmitLabel(e) : 0;
  // Packed output: the group's staged vertices go to the packed stream, which moves on; the slots stay.
  JitEmitDstImm(e, Op::TestImm, Record(kRunFlags), kRunFlagPacked);
  const uint16_t notPacked = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  JitEmit(e, Op::MovLoad, Ptr(edi), Record(kPackedOutput).pointerSized());
  JitEmit(e, Op::Test, Ptr(edi), Ptr(edi));
  const uint16_t noStream = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  JitEmit(e, Op::MovLoad, Ptr(eax), Ptr(esi));
  // The stride in dwords is the stride of four vertices in bytes.
  JitEmit(e, Op::MovLoad, ecx, Record(kPackedStride));
  if (t.twoLanes()) JitEmitDstImm(e, Op::ShrImm, ecx, 1);
  JitEmit(e, Op::Lea, Ptr(esi), Record(kStaging));
  JitEmit(e, Op::RepMovsd, kNoOperand);
  JitEmit(e, Op::MovLoad, Ptr(esi), Ptr(eax));
  JitEmit(e, Op::MovLoad, Record(kPackedOutput).pointerSized(), Ptr(edi));
  PatchToNext(e, noStream);
  const uint16_t done = JitEmitBranch(e, Op::Jmp, 0);
  PatchToNext(e, notPacked);
  for (const uint8_t s : advancedSlots) {
    JitEmit(e, Op::MovLoad, eax, Record(kOutputStride + 4 * s));
    JitEmitDstImm(e, Op::ShlImm, eax, GroupShift(t));
    JitEmit(e, Op::Add, Record(kOutputBase + 8 * s).pointerSized(), Ptr(eax));
  }
  PatchToNext(e, done);
  JitEmitDstImm(e, Op::AddImm, Record(kVertexFlags).pointerSized(), 4u << GroupShift(t));
  JitEmitDst(e, Op::Dec, Record(kGroupsLeft));
  JitEmitBranch(e, Op::Jcc, t.loopHead, Cond::NotEqual);
  if (t.twoLanes()) {
    JitEmit(e, Op::Femms, kNoOperand);
    GenFrameExit(e, false);
    return skipped;
  }
  JitEmitDstImm(e, Op::TestImm, Record(kMxcsrChanged), 1);
  const uint16_t unchanged = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  JitEmitDst(e, Op::Ldmxcsr, Record(kSavedMxcsr));
  PatchToNext(e, unchanged);
  if (!e.hasSse2()) JitEmit(e, Op::Emms, kNoOperand);
  GenFrameExit(e, true);
  return skipped;
}

void GenTranspose(JitTranslator& t, std::array<LaneOperand, 4>& rows) {
  LaneOperand low = ScratchLane(t), high = ScratchLane(t);
  // low = (r0.0, r1.0, r0.1, r1.1), high = (r2.0, r3.0, r2.1, r3.1); then the same for the upper halves.
  LaneOp(t, VecOp::Move, low, rows[0]);
  Emit(t, Op::Unpcklps, low, rows[1]);
  LaneOp(t, VecOp::Move, high, rows[2]);
  Emit(t, Op::Unpcklps, high, rows[3]);
  Emit(t, Op::Unpckhps, rows[0], rows[1]);
  Emit(t, Op::Unpckhps, rows[2], rows[3]);
  LaneOp(t, VecOp::Move, rows[1], high);
  Emit(t, Op::Movhlps, rows[1], low);
  Emit(t, Op::Movlhps, low, high);
  LaneOp(t, VecOp::Move, rows[3], rows[2]);
  Emit(t, Op::Movhlps, rows[3], rows[0]);
  Emit(t, Op::Movlhps, rows[0], rows[2]);
  LaneOp(t, VecOp::Move, rows[2], rows[0]);
  LaneOp(t, VecOp::Move, rows[0], low);
  Release(t, low, high);
}

void GenLoadOutputStream(JitTranslator& t, const JitOutputRecord& output) {
  JitEmit(t.e(), Op::MovLoad, Ptr(edi), Record(kOutputBase + 8 * output.stream).pointerSized());
  JitEmit(t.e(), Op::MovLoad, eax, Record(kOutputStride + 4 * output.stream));
}

void GenTransposeStore(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw) {
  JitEmitter& e = t.e();
  GenTranspose(t, xyzw);
  const auto offset = static_cast<int32_t>(output.offset);
  GenLoadOutputStream(t, output);
  JitEmit(e, Op::Movups, At(edi, offset), xyzw[0].where);
  JitEmit(e, Op::Movups, At(edi, eax, 1, offset), xyzw[1].where);
  JitEmit(e, Op::Movups, At(edi, eax, 2, offset), xyzw[2].where);
  JitEmit(e, Op::Lea, Ptr(eax), At(eax, eax, 2));
  JitEmit(e, Op::Movups, At(edi, eax, 1, offset), xyzw[3].where);
}

void GenPackColorBytes(JitTranslator& t, std::array<LaneOperand, 4>& xyzw) {
  const bool mmx = t.regs().kind == RegKind::Mmx;
  const Op packDwords = mmx ? Op::MmxPackssdw : Op::Packssdw, low = mmx ? Op::MmxPunpcklwd : Op::Punpcklwd,
           high = mmx ? Op::MmxPunpckhwd : Op::Punpckhwd;
  auto& [x, y, z, w] = xyzw;
  // Words x, then y, and z, then w; then x and z interleaved, and y and w; then each vertex's four in turn.
  Emit(t, packDwords, x, y);
  Emit(t, packDwords, z, w);
  LaneOp(t, VecOp::Move, y, x);
  Emit(t, low, x, z);
  Emit(t, high, y, z);
  LaneOp(t, VecOp::Move, z, x);
  Emit(t, low, x, y);
  Emit(t, high, z, y);
  Emit(t, mmx ? Op::MmxPackuswb : Op::Packuswb, x, z);
}

void GenPackColorStoreSse2(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw) {
  JitEmitter& e = t.e();
  // Each value already lies in [0, 255] plus a half: truncation rounds it half up.
  for (LaneOperand& v : xyzw) Emit(t, Op::Cvttps2dq, v, v);
  GenPackColorBytes(t, xyzw);
  auto& x = xyzw[0];
  const auto offset = static_cast<int32_t>(output.offset);
  GenLoadOutputStream(t, output);
  for (unsigned k = 0; k < 4; ++k) {
    if (k) {
      JitEmitFull(e, Op::Pshufd, x.where, x.where, 0xF9, 0);
      JitEmit(e, Op::Add, Ptr(edi), Ptr(eax));
    }
    JitEmit(e, Op::MovdXmm, At(edi, offset), x.where);
  }
}

}  // namespace vek::jit::gen
