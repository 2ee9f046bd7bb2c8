#include "jit/x86/x86_emitter.h"

#include <cstring>

#include "jit/x86/constant_pool.h"

namespace vek::jit::x86 {
namespace {

constexpr std::array<Op, 10> kSseVecOps = {Op::Addps,  Op::Subps, Op::Mulps, Op::Minps, Op::Maxps,
                                           Op::Movaps, Op::Andps, Op::Orps,  Op::Xorps, Op::Shufps};
constexpr std::array<Op, 10> kTwoLaneVecOps = {Op::Pfadd,   Op::Pfsub,   Op::Pfmul,  Op::Pfmin,   Op::Pfmax,
                                               Op::MovqMmx, Op::MmxPand, Op::MmxPor, Op::MmxPxor, Op::TwoLaneShuffle};

/// The highest feature present picks the ISA word; each needs the features below it.
struct IsaChoice {
  uint32_t feature;
  uint32_t needs;
  uint32_t isa;
};
constexpr IsaChoice kIsaChoices[] = {
    {0x100, 0x87, 0x19E}, {0x80, 0x07, 0x8E}, {0x40, 0x2F, 0x7E}, {0x20, 0x0F, 0x3E},
    {0x08, 0x07, 0x1E},   {0x04, 0x03, 0x0E}, {0x02, 0x01, 0x06}, {0x01, 0x00, 0x02},
};

uint32_t ChooseIsa(uint32_t mask) {
  for (const IsaChoice& c : kIsaChoices)
    if (mask & c.feature) return (mask & c.needs) == c.needs ? c.isa : 0;
  return mask & kFeatureTwoLane ? uint32_t{kIsaTwoLane} : 0u;
}

uint32_t TuningFlagsOf(uint32_t code) {
  switch (code) {
    case 1: return 0x02;
    case 3: return 0x09;
    case 4: return 0x10;
    case 5: return 0x6D;
    default: return 0;
  }
}

bool SameOperand(const JitInstr& r) { return r.dst == r.src && r.dstDisp == r.srcDisp; }

void SubmitCopy(JitEmitter& e, const JitInstr& record) {
  e.cur = record;
  JitSubmitInstr(e);
}

JitInstr Derived(const JitInstr& from, Op op, Operand dst, Operand src, uint32_t imm0 = 0) {
  JitInstr r = from;
  r.op = op;
  r.dst = dst.word;
  r.dstDisp = dst.disp;
  r.src = src.word;
  r.srcDisp = src.disp;
  r.imm0 = imm0;
  r.imm1 = 0;
  return r;
}

void ExpandShuffle(JitEmitter& e, const JitInstr& r) {
  if (!e.hasSse2() || !SameOperand(r))
    return SubmitCopy(e, Derived(r, Op::Shufps, r.destination(), r.source(), r.imm0));
  if (e.tuningFlags & kTuneShuffleWithPshufd)
    return SubmitCopy(e, Derived(r, Op::Pshufd, r.destination(), r.source(), r.imm0));
  struct Split {
    uint32_t selector;
    Op unpack;
    Op half;
  };
  constexpr Split kSplits[] = {{0x00, Op::Unpcklps, Op::Movlhps},
                               {0x55, Op::Unpcklps, Op::Movhlps},
                               {0xAA, Op::Unpckhps, Op::Movlhps},
                               {0xFF, Op::Unpckhps, Op::Movhlps}};
  if (e.tuningFlags & kTuneSplitBroadcasts)
    for (const Split& s : kSplits)
      if (r.imm0 == s.selector) {
        SubmitCopy(e, Derived(r, s.unpack, r.destination(), r.destination()));
        return SubmitCopy(e, Derived(r, s.half, r.destination(), r.destination()));
      }
  SubmitCopy(e, Derived(r, Op::Shufps, r.destination(), r.source(), r.imm0));
}

void ExpandAndNot(JitEmitter& e, const JitInstr& r) {
  if (e.hasSse2()) return SubmitCopy(e, Derived(r, Op::Andnps, r.destination(), r.source()));
  const Mem allOnes =
      At(ebx, static_cast<int32_t>(e.poolBase + 16 * static_cast<uint32_t>(PoolEntry::AllOnes))).pointerSized();
  SubmitCopy(e, Derived(r, e.vecOp(VecOp::Xor), r.destination(), allOnes));
  SubmitCopy(e, Derived(r, e.vecOp(VecOp::And), r.destination(), r.source()));
}

/// The two-lane set has no shuffle: each half of the destination takes the source lane that its selector names.
/// The source goes through the scratch slot of the pool, so the destination may be the source, and the high half
/// is unpacked straight from memory (the MMX form reads 32 bits): no other register is touched, as every other one
/// may be the allocator's.
void ExpandTwoLaneShuffle(JitEmitter& e, const JitInstr& r) {
  const int32_t scratch = static_cast<int32_t>(e.poolBase + 16 * static_cast<uint32_t>(PoolEntry::Scratch));
  const Operand dst = r.destination();
  SubmitCopy(e, Derived(r, Op::MovqMmx, At(ebx, scratch).pointerSized(), r.source()));
  const uint32_t low = r.imm0 & 1, high = (r.imm0 >> 1) & 1;
  SubmitCopy(e, Derived(r, Op::MovdMmx, dst, At(ebx, scratch + 4 * static_cast<int32_t>(low))));
  SubmitCopy(e, Derived(r, Op::MmxPunpckldq, dst, At(ebx, scratch + 4 * static_cast<int32_t>(high))));
}

}  // namespace

std::span<JitInstr> RecordsOf(const JitBuffer& list) {
  if (!list.data) return {};
  return {reinterpret_cast<JitInstr*>(list.data), list.used / sizeof(JitInstr)};
}

void JitEmitFull(JitEmitter& e, Op op, Operand dst, Operand src, uint32_t imm0, uint32_t imm1) {
  e.cur = JitInstr{
      .op = op, .src = src.word, .srcDisp = src.disp, .dst = dst.word, .dstDisp = dst.disp, .imm0 = imm0, .imm1 = imm1};
  JitSubmitInstr(e);
}

uint16_t JitNextIndex(const JitEmitter& e) {
  return e.instrList ? static_cast<uint16_t>(e.instrList->used / sizeof(JitInstr)) : 0;
}

uint16_t JitEmitBranch(JitEmitter& e, Op op, uint16_t target, Cond cond) {
  const uint16_t index = JitNextIndex(e);
  const Operand condition{OperandWord{static_cast<uint32_t>(cond)}, 0};
  e.cur = JitInstr{.op = op, .src = OperandWord{target}, .dst = op == Op::Jcc ? condition.word : OperandWord{}};
  JitSubmitInstr(e);
  return index;
}

uint16_t JitEmitLabel(JitEmitter& e) {
  const uint16_t index = JitNextIndex(e);
  JitEmitImm(e, Op::Nop, 0, 0);
  return index;
}

void JitSubmitInstr(JitEmitter& e) {
  if (IsPseudoOp(e.cur.op))
    JitExpandPseudoOp(e);
  else
    JitAppendInstr(e);
}

void JitAppendInstr(JitEmitter& e) {
  if (e.status != EmitStatus::Ready || !e.instrList) return;
  if (static_cast<uint16_t>(e.cur.op) >= static_cast<uint16_t>(Op::kTemplateCount) ||
      (!e.hasSse2() && NeedsSse2(e.cur.op)) || (!(e.isa & kIsaSse) && NeedsSse(e.cur.op))) {
    // What the processor cannot run is never emitted: the routine being built is given up.
    e.status = EmitStatus::Unsupported;
    return;
  }
  JitBuffer& list = *e.instrList;
  if (JitBufferReserve(list, size_t{list.used} + sizeof(JitInstr)) != JitResult::Ok) {
    e.status = EmitStatus::OutOfMemory;
    return;
  }
  JitInstr record = e.cur;
  record.index = static_cast<uint16_t>(list.used / sizeof(JitInstr));
  if (TemplateOf(record.op).flags & kBranch) record.src.bits = (record.src.bits & 0xFFFF) | (kBranchMark << 16);
  std::memcpy(list.data + list.used, &record, sizeof record);
  list.used += sizeof record;
}

void JitExpandPseudoOp(JitEmitter& e) {
  const JitInstr r = e.cur;
  switch (r.op) {
    case Op::Shuffle: return ExpandShuffle(e, r);
    case Op::AndNot: return ExpandAndNot(e, r);
    case Op::TwoLaneShuffle: return ExpandTwoLaneShuffle(e, r);
    default: return JitAppendInstr(e);
  }
}

void JitPatchBranchTarget(JitInstr* record, uint16_t target, uint32_t flag) {
  if (!record) return;
  const uint32_t above = ((record->src.bits >> 16) & ~2u) | (flag & 2u);
  record->src.bits = target | (above << 16);
}

JitResult JitInitEmitter(JitEmitter& e, uint32_t featureMask, const JitCallbacks& callbacks, uint32_t tuningWord,
                         const JitStageProgram* program) {
  const uint32_t isa = ChooseIsa(featureMask);
  if (!isa) return JitResult::Unsupported;
  e.isa = isa;
  e.vecOps = isa & kIsaSse ? kSseVecOps : kTwoLaneVecOps;
  if (isa & kIsaSse) e.isa |= kIsaSseVectorOps;
  if (featureMask & kFeature64Bit) e.isa |= kIsa64Bit;
  e.program = program;
  e.callbacks = &callbacks;
  e.tuningCode = tuningWord & 0xFF;
  e.tuningFlags = e.hasSse2() ? tuningWord >> 8 : 0;
  if (e.hasSse2() && e.tuningFlags == 0) e.tuningFlags = TuningFlagsOf(e.tuningCode);
  if (e.tuningFlags & kTuneShuffleWithPshufd) e.vecOps[static_cast<size_t>(VecOp::Shuffle)] = Op::Pshufd;
  JitBuffer* buffers[] = {&e.blockBounds, &e.work[0],   &e.work[1], &e.work[2], &e.work[3],
                          &e.work[4],     &e.instrAddr, &e.extra,   &e.mainList};
  for (JitBuffer* buffer : buffers)
    if (JitBufferInit(*buffer, false, callbacks) != JitResult::Ok) return JitResult::OutOfMemory;
  JitResetEmitBuffers(e, e.mainList);
  e.instrList = &e.mainList;
  e.status = EmitStatus::SettingUp;
  return JitResult::Ok;
}

void JitResetEmitBuffers(JitEmitter& e, JitBuffer& list) {
  for (JitBuffer& buffer : e.work) buffer.used = 0;
  e.instrAddr.used = 0;
  e.blockBounds.used = 0;
  list.used = 0;
}

JitResult JitBeginEmit(JitEmitter& e, uint32_t recordCountEstimate, JitBuffer& list, const OptimizerParams& params,
                       const JitBuffer* entryBuffer) {
  e.status = EmitStatus::SettingUp;
  e.instrList = &list;
  if (!list.data) return JitResult::OutOfMemory;
  for (JitBuffer& buffer : e.work)
    if (const JitResult r = JitBufferReserve(buffer, size_t{recordCountEstimate} / 4 * 8); r != JitResult::Ok) return r;
  JitResetEmitBuffers(e, list);
  e.optimizer = params;
  e.optimizer.entries = entryBuffer ? entryBuffer->data : nullptr;
  e.optimizer.entryCount = entryBuffer ? entryBuffer->used / 16 : 0;
  e.status = EmitStatus::Ready;
  return JitResult::Ok;
}

void JitDestroyEmitter(JitEmitter& e) {
  JitBuffer* buffers[] = {&e.blockBounds, &e.work[0],   &e.work[1], &e.work[2], &e.work[3],
                          &e.work[4],     &e.instrAddr, &e.extra,   &e.mainList};
  for (JitBuffer* buffer : buffers) JitBufferRelease(*buffer);
  e.instrList = nullptr;
}

}  // namespace vek::jit::x86
