/*
 * Rewrites a list of instruction records in place: it renumbers temporary slots, replaces a load
 * with the register just stored, drops results that are overwritten unread, and reorders records
 * inside a block. `JitOptimizeList` runs the requested passes through one short-lived object.
 * `JitFindBlocks` has to run first, because the passes after packing walk the block bounds it
 * leaves in the emitter's `blockBounds`. Deleting records mends those bounds and the branch
 * targets at once, while the records' own indices are renumbered only at the end of the run.
 * Running out of memory is reported through the emitter's status.
 */
#include "jit/x86/optimizer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jit/allocator.h"

namespace vek::jit::x86 {
namespace {

/// The general registers behind each implicit-set bit; the flags are a register of their own.
constexpr int kImplicitRegisters[9] = {-1, 4, -1, -1, 7, 6, 1, 0, 2};

// Turns a template's implicit-use bits into a mask by register number: bits 7 and 8 stand for
// registers 0 and 2, so a set of 0x180 gives 0x5. Flags have no number here and drop out, so
// callers test them separately.
uint32_t ImplicitRegisterMask(uint32_t set) {
  uint32_t mask = 0;
  for (unsigned bit = 0; bit < 9; ++bit)
    if ((set & (1u << bit)) && kImplicitRegisters[bit] >= 0) mask |= 1u << kImplicitRegisters[bit];
  return mask;
}

bool IsGeneralKind(RegKind k) { return k == RegKind::Gpr32 || k == RegKind::Pointer; }
/// Registers of one group compare equal whatever their width.
uint32_t RegisterCode(OperandWord w) {
  return w.reg() | (IsGeneralKind(w.kind()) ? 0u : static_cast<uint32_t>(w.kind()) << 4);
}
bool IsEbxBased(OperandWord w) {
  return w.isMemory() && w.reg() == ebx.number && IsGeneralKind(w.kind()) && !IsIndexOnlyClass(w.addrClass()) &&
         w.addrClass() != AddrClass::Absolute;
}
/// [EBX + disp32], the form of every register-file operand.
bool IsImageSlot(OperandWord w) { return IsEbxBased(w) && w.addrClass() == AddrClass::BaseDisp32; }
bool IsOtherEbxForm(OperandWord w) { return IsEbxBased(w) && w.addrClass() != AddrClass::BaseDisp32; }
// Exact match of two operands, registers as well as memory. Displacements must agree to the byte,
// unlike the 16-byte comparison in `Interferes`.
bool SameMemory(Operand a, Operand b) {
  return a.word.addrClass() == b.word.addrClass() && a.word.index() == b.word.index() && a.disp == b.disp &&
         RegisterCode(a.word) == RegisterCode(b.word);
}
/// A general register that an instruction uses without naming it.
bool IsImplicitRegister(OperandWord w, uint32_t implicitSet) {
  return w.isRegister() && IsGeneralKind(w.kind()) && w.reg() < 8 &&
         (ImplicitRegisterMask(implicitSet) & (1u << w.reg()));
}

/// Whether writing `a` may change what `b` names.
bool Interferes(Operand a, Operand b) {
  if (a.word.none() || b.word.none()) return false;
  // Displacements compare by 16-byte slot: a write to [EBX + 0x20] meets a read of [EBX + 0x2C],
  // since both shift to 2, but not one of [EBX + 0x30].
  if (a.word.addrClass() == b.word.addrClass() && RegisterCode(a.word) == RegisterCode(b.word) &&
      a.word.index() == b.word.index() && (a.disp >> 4) == (b.disp >> 4))
    return true;
  // A written general register can also change `b` indirectly, when `b` is a memory operand that
  // uses it as base or index.
  if (!a.word.isRegister() || !IsGeneralKind(a.word.kind())) return false;
  const uint8_t c = static_cast<uint8_t>(b.word.addrClass());
  if (c < 3) return b.word.reg() == a.word.reg() && IsGeneralKind(b.word.kind());
  if (IsBaseIndexClass(b.word.addrClass())) return b.word.reg() == a.word.reg() || b.word.index() == a.word.reg();
  if (IsIndexOnlyClass(b.word.addrClass())) return b.word.reg() == a.word.reg();
  return false;
}

// Keeps references to the emitter, list and request, so all three must outlive it. Spans are
// fetched anew through `records()` because deletion shortens the list.
class ListOptimizer {
 public:
  ListOptimizer(JitEmitter& e, JitBuffer& list, const OptimizeRequest& request)
      : e_(e), list_(list), request_(request) {}

  PackResult run();

 private:
  std::span<JitInstr> records() const { return RecordsOf(list_); }
  // `used` counts bytes, hence the division by 4. Entry n is the first record of block n and entry
  // n + 1 the place just past its last.
  std::span<uint32_t> bounds() const {
    return {reinterpret_cast<uint32_t*>(e_.blockBounds.data), e_.blockBounds.used / 4};
  }
  bool isMove(const JitInstr& r) const { return r.op == e_.vecOp(VecOp::Move); }
  bool isImageStore(const JitInstr& r) const { return isMove(r) && IsImageSlot(r.dst) && r.src.isRegister(); }

  bool packTemporaries(PackResult& result);
  bool forwardStores();
  bool removeDead();
  bool hoistStores();
  bool sortStores();
  bool schedule();
  void moveRecord(uint32_t from, uint32_t to);

  JitEmitter& e_;
  JitBuffer& list_;
  const OptimizeRequest& request_;
};

// Renumbers the temporaries in use so that they lie without gaps from the start of the range, in
// their old order. The first pass over the records only marks slots, so a refusal leaves the list
// unchanged.
bool ListOptimizer::packTemporaries(PackResult& result) {
  const ImageRange range = request_.temps;
  if (range.end <= range.begin) return false;
  // Rounded up, so a partly covered last slot counts: a range of 40 bytes has (40 + 15) / 16 = 3
  // slots.
  const uint32_t slots = static_cast<uint32_t>(range.end - range.begin + 15) / 16;
  JitVector<int32_t> renumber(slots, -1, JitAllocator<int32_t>(*e_.callbacks));
  const auto inRange = [&](OperandWord w, int32_t disp) { return IsEbxBased(w) && range.contains(disp); };
  for (const JitInstr& r : records())
    for (const Operand op : {r.destination(), r.source()}) {
      if (!inRange(op.word, op.disp)) continue;
      // Any other EBX form inside the range, such as one with an index register, does not name a
      // fixed slot, so renumbering could not follow it.
      if (op.word.addrClass() != AddrClass::BaseDisp32) {
        result.refused = true;
        return false;
      }
      renumber[static_cast<uint32_t>(op.disp - range.begin) / 16] = 0;
    }
  uint32_t next = 0;
  for (int32_t& slot : renumber)
    if (slot == 0) slot = static_cast<int32_t>(next++);
  bool changed = false;
  for (JitInstr& r : records()) {
    const auto rewrite = [&](OperandWord w, int32_t& disp) {
      if (!inRange(w, disp)) return;
      // With a 16-byte aligned `begin` and slots 0, 2 and 3 in use, slot 2 becomes 1: begin + 0x24
      // turns into begin + 0x14, the low four bits keeping the component within the slot.
      const int32_t packed = range.begin + 16 * renumber[static_cast<uint32_t>(disp - range.begin) / 16] + (disp & 15);
      changed |= packed != disp;
      disp = packed;
    };
    rewrite(r.dst, r.dstDisp);
    rewrite(r.src, r.srcDisp);
  }
  result.packed = true;
  result.slotsUsed = next;
  result.slotsInRange = slots;
  return changed;
}

// After a store of a register to a slot, the next full vector move that loads the slot takes the
// register instead. The store itself stays, for `removeDead` to judge. Output slots are passed
// over.
bool ListOptimizer::forwardStores() {
  bool changed = false;
  const std::span<const uint32_t> b = bounds();
  for (size_t block = 0; block + 1 < b.size(); ++block) {
    for (uint32_t i = b[block]; i + 1 < b[block + 1]; ++i) {
      const JitInstr store = records()[i];
      if (!isImageStore(store) || request_.outputs.contains(store.dstDisp)) continue;
      for (uint32_t j = i + 1; j < b[block + 1]; ++j) {
        JitInstr& r = records()[j];
        const InstrTemplate& t = TemplateOf(r.op);
        // The search ends once the slot or the stored register may hold something else. This comes
        // before the load test, so a load back into the stored register itself is left as it is.
        if (SameMemory(r.destination(), store.destination()) || SameMemory(r.destination(), store.source()) ||
            IsOtherEbxForm(r.dst) || IsImplicitRegister(store.src, t.reads | t.writes))
          break;
        if (isMove(r) && SameMemory(r.source(), store.destination())) {
          r.src = store.src;
          r.srcDisp = store.srcDisp;
          changed = true;
          // One load per store: later loads of the same slot keep reading memory.
          break;
        }
      }
    }
  }
  return changed;
}

bool ListOptimizer::removeDead() {
  // A candidate's scan reads only the records after it, which no removal has touched yet, so the removals are
  // gathered and made at once at the end: one move of the list instead of one for each record removed.
  JitVector<uint32_t> removed(JitAllocator<uint32_t>(*e_.callbacks));
  const std::span<const uint32_t> b = bounds();
  for (size_t block = 0; block + 1 < b.size(); ++block) {
    for (uint32_t i = b[block]; i + 1 < b[block + 1]; ++i) {
      const JitInstr candidate = records()[i];
      const InstrTemplate& ct = TemplateOf(candidate.op);
      // A candidate may have no implicit effect but flags, must write its whole destination, and
      // must target a register or a slot that is not an output.
      const bool eligible =
          (ct.writes & ~uint32_t{kImplicitFlags}) == 0 && !(ct.flags & kPartialWrite) && !(ct.flags & kBranch) &&
          candidate.op != Op::Nop &&
          (candidate.dst.isRegister() || (IsImageSlot(candidate.dst) && !request_.outputs.contains(candidate.dstDisp)));
      bool remove = false;
      if (eligible) {
        // Flags the candidate sets count as a second result: they too must be overwritten before a
        // record reads them, or the candidate stays.
        uint32_t pendingFlags = ct.writes & kImplicitFlags;
        bool dead = false;
        const uint32_t last = b[block + 1] - 1;
        for (uint32_t j = i + 1; j <= last; ++j) {
          const JitInstr& r = records()[j];
          const InstrTemplate& t = TemplateOf(r.op);
          if (t.reads & pendingFlags) break;
          if (!dead) {
            if (IsImplicitRegister(candidate.dst, t.reads | t.writes)) break;
            // Sources are tested before the overwrite: a move to EAX from [EAX + 4] still needs
            // the old EAX, although it replaces it.
            if (Interferes(candidate.destination(), r.source())) break;
            // Only a plain move ends the old value's life. Other operations on the same
            // destination combine with it, and fall into the interference test below.
            if (SameMemory(r.destination(), candidate.destination()) && (t.flags & kPlainMove) &&
                !(t.flags & kReadsOnly))
              dead = true;
            else if (Interferes(candidate.destination(), r.destination()))
              break;
          }
          pendingFlags &= ~t.writes;
          // Flags still pending at the block's last record do not keep a dead candidate. A
          // destination not overwritten within the block does, since a later block may read it.
          if ((dead && !pendingFlags) || (dead && j == last)) {
            remove = true;
            break;
          }
        }
      }
      // Blocks and records are visited in rising order, which gives `JitDeleteInstrs` the
      // ascending, duplicate-free list it needs.
      if (remove) removed.push_back(i);
    }
  }
  JitDeleteInstrs(list_, bounds(), removed);
  return !removed.empty();
}

// Lifts one record out and lets those between close up: from 7 to 3, the record lands at 3 and the
// old 3 to 6 become 4 to 7.
void ListOptimizer::moveRecord(uint32_t from, uint32_t to) {
  // Only within a block, so no branch target or boundary lies between the two places.
  const std::span<JitInstr> r = records();
  if (from > to)
    std::rotate(r.begin() + to, r.begin() + from, r.begin() + from + 1);
  else
    std::rotate(r.begin() + from, r.begin() + from + 1, r.begin() + to + 1);
}

// Moves a slot store up to just behind the record that produced its register, unless something on
// the way touches the same slot, changes EBX or uses another EBX form.
bool ListOptimizer::hoistStores() {
  bool changed = false;
  const std::span<const uint32_t> b = bounds();
  for (size_t block = 0; block + 1 < b.size(); ++block) {
    for (uint32_t i = b[block] + 3; i + 1 < b[block + 1]; ++i) {
      const JitInstr store = records()[i];
      if (!isImageStore(store)) continue;
      // The test precedes the decrement, so the walk starts at i - 1 and stops at the block's
      // start without wrapping, even when that start is 0.
      for (uint32_t k = i; k-- > b[block];) {
        const JitInstr& r = records()[k];
        if (r.dst.addrClass() == store.src.addrClass() && RegisterCode(r.dst) == RegisterCode(store.src)) {
          if (k + 1 < i) {
            moveRecord(i, k + 1);
            changed = true;
          }
          break;
        }
        const bool sameSlot = [&] {
          for (const Operand op : {r.destination(), r.source()})
            if (IsImageSlot(op.word) && (op.disp >> 4) == (store.dstDisp >> 4)) return true;
          return false;
        }();
        const bool writesEbx = r.dst.isRegister() && IsGeneralKind(r.dst.kind()) && r.dst.reg() == ebx.number;
        if (sameSlot || writesEbx || IsOtherEbxForm(r.dst) || IsOtherEbxForm(r.src)) break;
      }
    }
  }
  return changed;
}

// Sorts each unbroken run of vector moves into slots by rising displacement: stores to 0x30, 0x10
// and 0x20 come out as 0x10, 0x20 and 0x30. Any other record ends the run.
bool ListOptimizer::sortStores() {
  bool changed = false;
  const std::span<const uint32_t> b = bounds();
  for (size_t block = 0; block + 1 < b.size(); ++block) {
    uint32_t i = b[block];
    while (i < b[block + 1]) {
      uint32_t end = i;
      while (end < b[block + 1] && isMove(records()[end]) && IsImageSlot(records()[end].dst)) ++end;
      if (end - i > 1) {
        const std::span<JitInstr> run = records().subspan(i, end - i);
        // Stable, so two stores to one place keep their order.
        for (size_t pass = 0; pass < run.size(); ++pass)
          for (size_t k = 0; k + 1 < run.size() - pass; ++k)
            if (run[k].dstDisp > run[k + 1].dstDisp) {
              std::swap(run[k], run[k + 1]);
              changed = true;
            }
      }
      // An empty run has to step by one, or the loop would stay on the same record.
      i = end == i ? i + 1 : end;
    }
  }
  return changed;
}

/// Registers that a record reads and writes, general and vector in separate groups, the implicit ones included.
struct RegisterUse {
  uint64_t reads = 0;
  uint64_t writes = 0;
};

// General registers take the bits from 0 and vector registers those from 17, so register 2 is bit
// 2 in one group and bit 19 in the other.
uint64_t RegisterBit(OperandWord w) {
  if (!w.isRegister()) return 0;
  return uint64_t{1} << (IsGeneralKind(w.kind()) ? w.reg() : 17 + w.reg());
}
// Registers read to form an address, which count as reads even when the operand is a destination.
// [ESI + EAX] gives bits 6 and 0, or 0x41; an absolute address gives none.
uint64_t AddressBits(OperandWord w) {
  if (!w.isMemory() || IsIndexOnlyClass(w.addrClass()) || w.addrClass() == AddrClass::Absolute) {
    return IsIndexOnlyClass(w.addrClass()) ? uint64_t{1} << w.reg() : 0;
  }
  uint64_t bits = uint64_t{1} << w.reg();
  if (IsBaseIndexClass(w.addrClass()) && w.index() != OperandWord::kNoIndex) bits |= uint64_t{1} << w.index();
  return bits;
}

RegisterUse UseOf(const JitInstr& r) {
  const InstrTemplate& t = TemplateOf(r.op);
  RegisterUse use;
  use.reads = AddressBits(r.dst) | AddressBits(r.src) | RegisterBit(r.src) | ImplicitRegisterMask(t.reads);
  use.writes = ImplicitRegisterMask(t.writes);
  if (!(t.flags & kReadsOnly)) use.writes |= RegisterBit(r.dst);
  // A plain move replaces its destination without reading it. Every other operation reads it too,
  // and one flagged `kReadsOnly` reads it without writing it.
  if (!(t.flags & kPlainMove) || (t.flags & kReadsOnly)) use.reads |= RegisterBit(r.dst);
  return use;
}

// Looks for neighbours where the second depends on the first, or where neither destination is a
// register, and moves a later independent record between them. Lists under 16 records are left
// alone.
bool ListOptimizer::schedule() {
  if (records().size() < 16) return false;
  bool changed = false;
  const std::span<const uint32_t> b = bounds();
  for (size_t block = 0; block + 1 < b.size(); ++block) {
    const uint32_t end = b[block + 1];
    if (end < b[block] + 3) continue;
    for (uint32_t i = b[block]; i + 3 < end; ++i) {
      const JitInstr& a = records()[i];
      const JitInstr& c = records()[i + 1];
      // This leaves the whole block, not just the pair, so the records after such an operand are
      // not scheduled.
      if (IsOtherEbxForm(a.dst) || IsOtherEbxForm(c.dst)) break;
      const InstrTemplate& at = TemplateOf(a.op);
      const InstrTemplate& ct = TemplateOf(c.op);
      if (a.dst.none() || (at.writes & ~uint32_t{kImplicitFlags}) || (ct.reads & ~uint32_t{kImplicitFlags}) ||
          (ct.flags & kBranch) || a.op == Op::Nop || c.op == Op::Nop)
        continue;
      const uint8_t cDstClass = static_cast<uint8_t>(c.dst.addrClass());
      const bool cOverwrites = (ct.flags & kPlainMove) && cDstClass >= 3 && cDstClass <= 13;
      const bool dependent = Interferes(a.destination(), c.source()) ||
                             (!cOverwrites && Interferes(a.destination(), c.destination())) || (at.writes & ct.reads);
      const bool bothMemory = !a.dst.isRegister() && !c.dst.isRegister();
      if (!dependent && !bothMemory) continue;
      const RegisterUse ua = UseOf(a), uc = UseOf(c);
      uint64_t pairWrites = ua.writes | uc.writes, pairUses = pairWrites | ua.reads | uc.reads;
      // The bound keeps the block's last two records in place.
      for (uint32_t k = i + 2; k + 2 < end; ++k) {
        const JitInstr& m = records()[k];
        const InstrTemplate& mt = TemplateOf(m.op);
        if (IsOtherEbxForm(m.dst) || (mt.flags & kBranch) || (mt.writes & kImplicitBarrier)) break;
        const RegisterUse um = UseOf(m);
        // The record must not read what the pair or any record it would jump over writes, nor
        // write what they read or write. Flags have no bit in these masks, so the template sets
        // are compared for them.
        bool free = !(um.reads & pairWrites) && !(um.writes & pairUses) && !(mt.reads & (at.writes | ct.writes)) &&
                    !(mt.writes & (at.reads | ct.reads | at.writes | ct.writes)) && m.op != Op::Nop;
        if (bothMemory && !(m.dst.isRegister() || m.dst.none())) free = false;
        // Register masks say nothing about memory, so the operands are compared with those of each
        // record that would be passed.
        for (uint32_t x = i; free && x < k; ++x) {
          const JitInstr& y = records()[x];
          free = !Interferes(m.destination(), y.source()) && !Interferes(m.destination(), y.destination()) &&
                 !Interferes(y.destination(), m.source());
        }
        if (free) {
          // `a` and `c` refer to places in the list, and after this move the second place holds
          // another record, so the search ends here. The next step of `i` pairs the moved record
          // with the old second one.
          moveRecord(k, i + 1);
          changed = true;
          break;
        }
        // A record that cannot move becomes one more to jump over: if it writes XMM3, a later
        // reader of XMM3 may not pass it.
        pairWrites |= um.writes;
        pairUses |= um.writes | um.reads;
      }
    }
  }
  return changed;
}

PackResult ListOptimizer::run() {
  PackResult result;
  if (records().empty() || (request_.programFlags & kProgramNoOptimizer)) return result;
  bool changed = false;
  try {
    if (JitFindBlocks(e_, list_) != JitResult::Ok) {
      e_.status = EmitStatus::OutOfMemory;
      return result;
    }
    if (request_.passes & kPassPackTemporaries) changed |= packTemporaries(result);
    if (request_.passes & kPassForwardStores) changed |= forwardStores();
    if (request_.passes & kPassRemoveDead) changed |= removeDead();
    if ((request_.passes & kPassMoveStores) && (request_.programFlags & kProgramHoistStores)) changed |= hoistStores();
    if ((request_.passes & kPassMoveStores) && (request_.programFlags & kProgramSortStores)) changed |= sortStores();
    if ((request_.passes & kPassSchedule) && (request_.programFlags & kProgramSchedule)) changed |= schedule();
  } catch (const std::bad_alloc&) {
    // Passes already finished keep their changes, so the renumbering below still has to run.
    e_.status = EmitStatus::OutOfMemory;
  }
  // Branches name targets by index, so after removals and moves each record's index must equal its
  // place again.
  if (changed)
    for (uint32_t i = 0; i < records().size(); ++i) records()[i].index = static_cast<uint16_t>(i);
  return result;
}

}  // namespace

// A block starts at record 0, at each branch target and after each record with the barrier bit;
// the list's end closes the table. Ten records with a barrier at 4 and a branch to 7 give 0, 5, 7,
// 10. An empty list gives a single 0, hence no blocks.
JitResult JitFindBlocks(JitEmitter& e, const JitBuffer& list) {
  const std::span<const JitInstr> records = RecordsOf(list);
  JitVector<uint32_t> starts(JitAllocator<uint32_t>(*e.callbacks));
  try {
    // A record adds at most two starts, so this covers every later `push_back` and none of them
    // can throw outside the `try`.
    starts.reserve(2 * records.size() + 2);
  } catch (const std::bad_alloc&) {
    return JitResult::OutOfMemory;
  }
  starts.push_back(0);
  starts.push_back(static_cast<uint32_t>(records.size()));
  for (uint32_t i = 0; i < records.size(); ++i) {
    const InstrTemplate& t = TemplateOf(records[i].op);
    if (t.writes & kImplicitBarrier) starts.push_back(i + 1);
    if (t.flags & kBranch) starts.push_back(std::min<uint32_t>(records[i].branchTarget(), records.size()));
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // Emptied first, so a failed reserve leaves no stale bounds behind.
  e.blockBounds.used = 0;
  if (JitBufferReserve(e.blockBounds, 4 * starts.size()) != JitResult::Ok) return JitResult::OutOfMemory;
  std::memcpy(e.blockBounds.data, starts.data(), 4 * starts.size());
  e.blockBounds.used = static_cast<uint32_t>(4 * starts.size());
  return JitResult::Ok;
}

void JitDeleteInstr(JitBuffer& list, std::span<uint32_t> boundaries, uint32_t index) {
  JitDeleteInstrs(list, boundaries, std::span(&index, 1));
}

// `indices` must be ascending without duplicates: the copy loop matches them one at a time, and a
// repeated one would stop it from matching any after it. The records' `index` fields are not
// updated here.
void JitDeleteInstrs(JitBuffer& list, std::span<uint32_t> boundaries, std::span<const uint32_t> indices) {
  const std::span<JitInstr> records = RecordsOf(list);
  // Indices past the end name nothing.
  indices = indices.first(static_cast<size_t>(
      std::lower_bound(indices.begin(), indices.end(), static_cast<uint32_t>(records.size())) - indices.begin()));
  if (indices.empty()) return;
  uint32_t kept = 0;
  for (uint32_t i = 0, next = 0; i < records.size(); ++i) {
    if (next < indices.size() && indices[next] == i)
      ++next;
    else
      records[kept++] = records[i];
  }
  list.used = kept * static_cast<uint32_t>(sizeof(JitInstr));
  // Every place moves down by the number of records removed before it, so a block or a branch that started at a
  // removed record now starts at the one after it, which takes its place.
  const auto moved = [&](uint32_t place) {
    // With 2 and 5 removed, a branch to 6 goes to 6 - 2 = 4, and one to the removed 5 goes to 5 -
    // 1 = 4, the same record.
    return place - static_cast<uint32_t>(std::lower_bound(indices.begin(), indices.end(), place) - indices.begin());
  };
  for (uint32_t& b : boundaries) b = moved(b);
  // Only the low half is the target; the branch marker above it must survive.
  for (JitInstr& r : RecordsOf(list))
    if (TemplateOf(r.op).flags & kBranch) r.src.bits = (r.src.bits & 0xFFFF0000u) | moved(r.branchTarget());
}

PackResult JitOptimizeList(JitEmitter& e, JitBuffer& list, const OptimizeRequest& request) {
  return ListOptimizer(e, list, request).run();
}

}  // namespace vek::jit::x86
