#pragma once

#include <initializer_list>
#include <utility>

#include "base/assert.h"
#include "base/flags.h"
#include "sc/arena.h"
#include "sc/ir/inst_data.h"
#include "sc/ir/ir_opcode.h"
#include "sc/ir/use_list.h"

namespace vek::sc {

class FlowGraph;
class IRBlock;
class IRInst;
class IRRegister;
struct TargetOpcodeDesc;

enum class InstFlag : uint64_t {
  Live = 0x1,            ///< In a block. The allocator clears it to take a copy out on trial.
  Pinned = 0x2,          ///< Writes an output, not a register that the allocator hands out.
  GroupContinues = 0x4,  ///< Issues together with the next instruction.
  SideEffect = 0x8,      ///< Stays where it is, used or not.
  Keep = 0x10,           ///< Never deleted as dead.
  Global = 0x20,         ///< Its value outlives its block or clause, so it cannot just be forwarded.
  FixedRegister = 0x40,  ///< The destination's number is a physical register.
  HasPrevValue = 0x100,
  ClauseStart = 0x400,
  ScalarSlot = 0x800,
  FeedsGradient = 0x1000,  ///< Must also run for the dead pixels of a quad.
  FeedsPosition = 0x2000,
  OperandsSwapped = 0x4000,
  NoSlot = 0x8000,   ///< Takes no place in an issue group.
  NoCode = 0x10000,  ///< The assembler writes nothing for it.
  MulHasOtherUser = 0x20000,
  SetsPredicate = 0x80000,
  UsedAsPrevValue = 0x400000,
  PrevValuePlaced = 0x800000,
  HoldsCompareKind = 0x2000000,
  FusedIntoDot = 0x4000000,
  FirstFactorOne = 0x8000000,
  SecondFactorOne = 0x10000000,
  NoCoalesce = 0x20000000,
  PhiCopy = 0x40000000,
  GatherCopy = 0x80000000,
  NeverSpill = uint64_t{0x1} << 32,
  Recomputable = uint64_t{0x2} << 32,
  ReadsPreviousGroup = uint64_t{0x10} << 32,
  SpillAccess = uint64_t{0x40} << 32,
  Root = uint64_t{0x100} << 32,  ///< What the program is for: liveness starts here.
  Acknowledge = uint64_t{0x200} << 32,
  WaitForStores = uint64_t{0x400} << 32,
};
VEK_FLAGS(InstFlag);

/// A source. It names a register until the graph is put into SSA form, and the instruction that
/// defines its value from then on. A copy of one is a plain value that `IRInst::setSource` takes.
class IROperand {
 public:
  IROperand() = default;
  IROperand(const IROperand&) = default;
  IROperand(IRInst* def, Swizzle select = {}) : swizzle(select), def_(def) {}
  IROperand(IRRegister* reg, Swizzle select = {});
  /// To be resolved by `FlowGraph::bindRegisters`.
  IROperand(RegFile file, int number, Swizzle select = {}) : swizzle(select), file_(file), number_(number) {}

  IRInst* def() const { return def_; }
  IRRegister* reg() const { return reg_; }
  /// Of the definition's destination, if there is one.
  RegFile file() const;
  int number() const;

  bool hasModifier() const { return neg || abs; }
  /// The value that the modifiers make of a float's bits.
  uint32_t applyModifiers(uint32_t bits) const;

  IROperand negated() const;
  IROperand absolute() const;
  /// This source read through a further swizzle.
  IROperand swizzled(Swizzle outer) const;

  Swizzle swizzle;
  bool neg = false;
  bool abs = false;  ///< Applied before `neg`.

 private:
  friend class IRInst;
  friend class OperandGathering;
  /// Only an instruction may overwrite its operands, as it must keep the users lists exact.
  IROperand& operator=(const IROperand&) = default;

  RegFile file_ = RegFile::None;
  int number_ = -1;
  IRRegister* reg_ = nullptr;
  IRInst* def_ = nullptr;
};

struct IRDest {
  RegFile file = RegFile::None;
  int number = -1;
  WriteMask mask;
  /// For the relatively addressed files: the register that index 0 stands for.
  int tag = 0;
};

/// One operation. Sources count from 1: first those of the opcode, then extra ones that only
/// order instructions, and last the previous value, which supplies the channels that a partial
/// write leaves alone.
///
/// An instruction is among the users of its sources, once for each operand, exactly while it is
/// linked into a block; no pass edits the users by hand.
class IRInst {
  /// Lets the vector assign operands, which nobody else may.
  struct Slot : IROperand {
    Slot(const IROperand& operand) : IROperand(operand) {}
    Slot(const Slot&) = default;
    Slot& operator=(const Slot& other) {
      assign(*this, other);
      defUse = other.defUse;
      regUse = other.regUse;
      return *this;
    }

    /// The operand's entries among the users of its definition and of its register, while linked.
    Use* defUse = nullptr;
    Use* regUse = nullptr;
  };

 public:
  /// Use `FlowGraph::newInst`.
  IRInst(FlowGraph& graph, Op op);
  IRInst(const IRInst&) = delete;
  /// An unlinked copy with a new id and no users. In SSA form it defines a new value.
  IRInst* clone() const;
  /// Becomes such a copy of `other`, keeping its own id and users; it must not be in a block.
  void copyFrom(const IRInst& other);

  int id() const { return id_; }
  FlowGraph& graph() const { return *graph_; }
  IRBlock* block() const { return block_; }
  IRInst* next() const { return next_; }
  IRInst* prev() const { return prev_; }

  bool has(Flags<InstFlag> any) const { return flags.any(any); }
  bool isLive() const { return has(InstFlag::Live); }

  // The operation.

  Op op() const { return opcode_->op; }
  const IROpcode& opcode() const { return *opcode_; }
  Category category() const { return opcode_->category; }
  template <class... More>
  bool is(Op op, More... more) const {
    return this->op() == op || (... || (this->op() == more));
  }
  template <class... More>
  bool is(Category category, More... more) const {
    return this->category() == category || (... || (this->category() == more));
  }
  /// How the current target runs it.
  const TargetOpcodeDesc& desc() const;

  /// Keeps the extra sources and the previous value behind the new opcode's own.
  void changeOpcode(Op op);
  /// Becomes a new `op` with these sources. The destination, result modifiers, previous value,
  /// place and users stay.
  void rebuildAs(Op op, std::initializer_list<IROperand> sources);

  bool isPhi() const { return is(Category::Phi); }
  bool isMove() const { return is(Category::Move); }
  bool isMarker() const { return is(Category::BlockStart, Category::BlockEnd); }
  bool isExport() const { return is(Category::Export, Category::RingExport); }
  bool isTextureOp() const { return is(Category::Derivative, Category::GradientTexture, Category::Texture); }
  bool isPresubOp() const { return is(Category::UnaryPresub, Category::BinaryPresub); }
  bool isStoreOp() const { return is(Category::Store, Category::RegisterStore); }
  bool isLoadOp() const { return is(Category::Load, Category::RegisterLoad, Category::MemoryRead); }
  bool isMemoryAccessNoCb() const { return isLoadOp() && !is(Op::CB_LOAD); }
  bool isBranch() const { return is(Category::Branch, Category::CompareBranch, Category::StaticBranch); }
  bool isDeclOrConstOp() const;
  bool isAluOp() const;
  bool isFetchOrMemoryOp() const;
  bool isComponentwise() const;
  bool isScalarOp() const;
  bool isCommutative() const;
  /// Picks one output out of a relatively addressed write.
  bool isProjectionOfOutput() const;
  /// Stands for a register that is addressed through the address register.
  bool isSpecialRegProjection() const;
  bool isProjectionToKc() const { return is(Category::Projection) && dest.file == RegFile::CachedConst; }
  bool isMemInitOfCK() const { return is(Op::MEM_INIT) && dest.file == RegFile::CacheLock; }
  /// Defines a constant register, whose values need not be known.
  bool isLiteralConst() const { return is(Category::LoadConst) && dest.file != RegFile::ScratchIndex; }
  bool hasLiteralChannel(int channel) const { return isLiteralConst() && literal()[channel].known(); }

  // The destination.

  /// Null once the graph is in SSA form.
  IRRegister* destRegister() const { return destRegister_; }
  void setDestRegister(IRRegister* reg);
  /// Names the destination; in register form `FlowGraph::bindRegisters` resolves it.
  void setDest(RegFile file, int number, WriteMask mask = {});
  /// Writes a value of its own: a new temporary, in either form of the graph.
  void setNewTempDest(WriteMask mask = {});
  /// Writes an output directly, and so becomes a root.
  void setFixedDest(RegFile file, int number);

  ChannelSet writtenChannels() const { return dest.mask.written(); }
  bool writesChannel(int channel) const { return dest.mask.writes(channel); }
  bool isPartialWrite() const { return writtenChannels() != ChannelSet::all(); }
  /// Defines a value that needs a general register. Asked of nearly every instruction by most passes, so inline.
  bool hasUnpinnedRegDest() const {
    return hasDest && RegFileIsVariable(dest.file) && !has(InstFlag::Pinned) && !is(Category::Undefined);
  }
  bool hasResultModifier() const { return clamp || resultShift != 0; }
  bool readsOwnSharedDest() const;

  // Sources.

  /// The highest source index in use.
  int lastSource() const { return static_cast<int>(sources_.size()); }
  /// The same without the previous value.
  int lastReadSource() const { return lastSource() - hasPrevValue(); }
  /// How many sources the operation itself reads.
  int numSources() const;
  bool hasExtraSources() const { return lastReadSource() > numSources(); }

  /// The reference lasts until a source is added. Whoever takes it may change the operand in place: the index that a
  /// pass keeps over the graph files adds and products by how they read their operands, so it hears of theirs.
  IROperand& source(int i) {
    if (is(Op::ADD_V, Op::MUL_V)) noteChange();
    return const_cast<IROperand&>(std::as_const(*this).source(i));
  }
  const IROperand& source(int i) const {
    VEK_ASSERT(i >= 1 && i <= lastSource());
    return sources_[i - 1];
  }
  /// A range of `const IROperand&`, the previous value included.
  const ArenaVector<Slot>& sources() const { return sources_; }
  IRInst* sourceDef(int i) const { return source(i).def(); }
  /// Where source i stands among the users of its definition: of two entries of one list the later has the higher
  /// number, and no number comes twice in a list. Zero while the instruction is not in a block.
  uint64_t sourceUseStamp(int i) const {
    const Use* use = sources_[i - 1].defUse;
    return use ? use->stamp : 0;
  }
  Indexing sourceIndexing(int i) const { return Describe(source(i).file()).indexing; }
  Indexing destIndexing() const { return hasDest ? Describe(dest.file).indexing : Indexing::None; }
  int sourceTag(int i) const;

  /// Replaces the whole operand; an index past the last one adds sources.
  void setSource(int i, const IROperand& operand);
  /// These keep the swizzle and the modifiers. The last works in either form of the graph.
  void setSourceDef(int i, IRInst* def);
  void setSourceRegister(int i, IRRegister* reg);
  void setSourceToInstResult(int i, IRInst* def);
  /// Does so only if the target lets this source read `operand`.
  bool trySetSource(int i, const IROperand& operand);
  /// Adds an extra source in front of the previous value and returns its index.
  int appendSource(const IROperand& operand);
  void removeSource(int i);
  void swapSources(int a, int b);

  /// Position c will read `values[swizzle[c]]`; the swizzle is rewritten for the shared literal.
  void setSourceLiteral(int i, const LiteralVector& values);
  void setSourceFloatLiteral(int i, float value) { setSourceLiteral(i, Splat(Literal::ofFloat(value))); }
  void setSourceIntLiteral(int i, int32_t value) { setSourceLiteral(i, Splat(Literal::ofInt(value))); }

  bool hasPrevValue() const { return has(InstFlag::HasPrevValue); }
  IRInst* prevValue() const { return hasPrevValue() ? sources_.back().def() : nullptr; }
  /// Its swizzle lists the channels that someone reads through this instruction.
  IROperand& prevValueSource() { return source(lastSource()); }
  /// Null removes it.
  void setPrevValue(IRInst* def);
  void setPrevValueRegister(IRRegister* reg);
  /// A conditional move leaves its previous value where its test fails, so it reads that value in the channels that
  /// it writes as well: the two share one register, and nothing may change it between them.
  bool readsPrevValueWhereWritten() const;

  /// No source has a modifier or a swizzle, and the result goes unchanged to a plain register.
  bool isUnmodified() const;
  /// A move that only gives a value another name.
  bool isPlainMove() const;

  // Channels.

  /// The positions of source i that are read to compute `written`. Extra sources are read whole.
  ChannelSet sourceChannelUse(int i, ChannelSet written) const;
  /// The components of source i's register that feed the `wanted` channels of the result.
  ChannelSet sourceComponentsRead(int i, ChannelSet wanted = ChannelSet::all()) const;
  /// Marks the positions that are not read as unused, of one source or of all the opcode's.
  void trimSourceSwizzle(int i);
  void dropUnwrittenChannelReads();

  // Users.

  const UseList& users() const { return users_; }
  int useCount() const { return users_.size(); }
  bool hasNoUses() const { return users_.empty(); }
  bool hasSingleUse() const { return users_.size() == 1; }
  bool hasSingleFreeUse() const { return hasSingleUse() && !has(InstFlag::FeedsPosition); }
  /// Whether the instruction counts among the products in its definitions' lists of users (`UseList::products`).
  bool countsAsProduct() const { return opcode_->vectorProduct; }
  /// Every user reads `other` instead; `other` itself is left as it is, unless it is a phi.
  void replaceUsesWith(IRInst* other);

  // The place in the program; `IRBlock` inserts.

  /// Takes it out of its block to be inserted elsewhere. Its operands stay as they are.
  void unlink();
  /// Takes it out for good, keeping its issue group closed. Constant registers stay, as later
  /// passes may want them again. The record may still be read until the pass ends, and then holds
  /// a new instruction, so nothing that outlives the pass may keep a pointer to it.
  void remove();
  /// Removes it if nothing needs it, and then the operand-like definitions that only it read.
  bool deleteIfDead();
  /// Whether this comes no later than `other` on every path to it.
  bool isAtOrBefore(const IRInst* other) const;

  // What only some kinds of instruction carry. It is kept apart from the record, which every walk over the program
  // reads, and made on the first write through an `edit` form or a setter; until then it reads as its defaults.

  /// Of a constant: the value of each channel, where it is known.
  const LiteralVector& literal() const { return parts().literal; }
  LiteralVector& editLiteral() { return editParts().literal; }
  const InterfaceInfo& io() const { return parts().io; }
  InterfaceInfo& editIo() { return editParts().io; }
  const FetchInfo& fetch() const { return parts().fetch; }
  FetchInfo& editFetch() { return editParts().fetch; }
  const MemoryInfo& memory() const { return parts().memory; }
  MemoryInfo& editMemory() { return editParts().memory; }
  /// Of an allocation: its exports less one. Of an export or a store: further registers it covers.
  int extraCount() const { return parts().extraCount; }
  void setExtraCount(int count) {
    if (parts_ || count != 0) editParts().extraCount = count;
  }
  /// Of a jump: the level that it leaves. Of a projection or a register define: which register.
  int selector() const { return parts().selector; }
  /// Of a phi that was split by channel: the part for the channel before.
  IRInst* phiPart() const { return parts().phiPart; }
  void setPhiPart(IRInst* part) {
    if (parts_ || part) editParts().phiPart = part;
  }

  // The record's data. Its first 64 bytes hold what a walk over the program reads of each instruction: its
  // operation, flags, destination, channel sets, id, walk mark and place in the list; the next 64 its operands and
  // users; what only some passes need comes after, and what only some kinds of instruction carry lies apart.
 private:
  friend class FlowGraph;
  friend class IRBlock;
  friend class RegisterTable;
  friend class DefinitionList;
  friend class OperandGathering;

  struct Parts {
    LiteralVector literal{};
    InterfaceInfo io;
    FetchInfo fetch;
    MemoryInfo memory;
    int extraCount = 0;
    int selector = 0;
    IRInst* phiPart = nullptr;
  };
  /// What an instruction without parts of its own reads.
  static const Parts kNoParts;

  const Parts& parts() const { return parts_ ? *parts_ : kNoParts; }
  Parts& editParts() { return parts_ ? *parts_ : makeParts(); }
  Parts& makeParts();

  static void assign(IROperand& to, const IROperand& from) { to = from; }
  /// Takes over the record of `other`, whose holders are then pointed here; only gathering moves records.
  IRInst(IRInst&& other) = default;
  void setUp();
  IROperand defaultSource(int i) const;
  void insertSource(int i, const IROperand& operand);
  void link(IRBlock* block, IRInst* before);
  void enlist(Slot& slot);
  void delist(Slot& slot);
  /// Changes the opcode of an instruction that may be linked, keeping the count of products in its operands' lists.
  void setOpcode(Op op);
  /// Lists the instruction for the index that a pass keeps over the graph, if one does.
  void noteChange();

  const IROpcode* opcode_;

 public:
  Flags<InstFlag> flags;
  IRDest dest;
  bool hasDest = true;  ///< False for exports, branches and markers, which define no value.
  bool clamp = false;
  int8_t resultShift = 0;  ///< The result is multiplied by two to this power before the clamp.
  CompareKind compareKind = CompareKind::None;
  PredicateMode predicate = PredicateMode::Always;
  ChannelSet liveChannels;   ///< As of the last channel liveness pass.
  ChannelSet alphaChannels;  ///< Those that reach the alpha of a colour output.

 private:
  int id_;

 public:
  /// Equal to the graph's walk epoch once the current walk has been here.
  uint32_t visitMark = 0;

 private:
  IRInst* next_ = nullptr;
  IRBlock* block_ = nullptr;
  ArenaVector<Slot> sources_;
  UseList users_;
  FlowGraph* graph_;
  IRInst* prev_ = nullptr;
  IRRegister* destRegister_ = nullptr;
  uint32_t definitionPlace_ = 0;  ///< In the definitions of `destRegister_`, while linked.
  bool linked_ = false;
  /// A record's worth of the arena right behind this one is free, for the first copy made of it.
  mutable bool roomBehind_ = false;
  /// Taken out for good; its record is offered for reuse once the pass is over.
  bool dropped_ = false;
  /// Rises along the block's list while the block's places are known: order within a block is one comparison.
  mutable uint64_t place_ = 0;
  /// In the instruction arena; it stays where it is when gathering moves the record, and is not reused with the record
  /// of a dropped instruction, as few instructions have one.
  Parts* parts_ = nullptr;
};

inline RegFile IROperand::file() const { return def_ ? def_->dest.file : file_; }
inline int IROperand::number() const { return def_ ? def_->dest.number : number_; }

}  // namespace vek::sc
