#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

constexpr Flags<InstFlag> kPseudo = InstFlag::NoSlot | InstFlag::NoCode;
constexpr Flags<InstFlag> kControl = InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root;
constexpr Flags<InstFlag> kEffect = InstFlag::Keep | InstFlag::Root;

Flags<InstFlag> InitialFlags(const IROpcode& opcode) {
  using enum Category;
  switch (opcode.category) {
    case Kill:
    case ScalarKill:
    case ShareStore: return kEffect;
    case Export:
    case RingExport: return kEffect | InstFlag::Pinned;
    case Branch:
    case CompareBranch:
    case Barrier: return kControl;
    case StaticBranch:
    case LoopStart:
    case WhileStart: return kControl | kPseudo;
    case Return: return InstFlag::SideEffect | InstFlag::Keep | kPseudo;
    case LoadInterp: return kPseudo | InstFlag::FixedRegister;
    case Alloc:
    case LoopIndex:
    case Phi:
    case Mix:
    case UnaryPresub:
    case BinaryPresub:
    case Projection:
    case Merge:
    case BlockStart:
    case BlockEnd:
    case Undefined:
    case LoadConst:
    case LoadVertex:
    case LoadTemp:
    case ImmediateBuffer:
    case MemInit:
    case MemIndex: return kPseudo;
    default: return opcode.op == Op::FETCHTEXTUREMAPKILL ? InstFlag::SideEffect : Flags<InstFlag>();
  }
}

int InitialSourceCount(const IROpcode& opcode) {
  switch (opcode.category) {
    case Category::WhileStart:
    case Category::LoopIndex:
    case Category::CalleeDef: return 1;
    case Category::Scatter: return 3;
    default: return std::max<int>(opcode.fixedSources, 0);
  }
}

}  // namespace

void IRInst::setUp() {
  flags = InitialFlags(*opcode_);
  hasDest = !isMarker() && !isBranch() && !is(Category::Return, Category::Export);

  const int count = InitialSourceCount(*opcode_);
  // A partial write will want room for its previous value.
  if (count > 0) sources_.reserve(count + 1);
  for (int i = 1; i <= count; ++i) sources_.push_back(defaultSource(i));

  if (is(Category::Export)) dest.mask = WriteMask::none();
  if (isBranch()) dest.mask = WriteMask::only(kX);
  if (is(Category::LoadVertex) && graph_->isOptionEnabled(Option::KeepVertexInputs))
    flags.set(InstFlag::SideEffect | InstFlag::Keep);
  // What a geometry program writes to the ring is kept alive by the chain of its emits.
  if (isExport() && graph_->kind() == ProgramKind::Geometry) flags.clear(InstFlag::Root);
}

}  // namespace vek::sc
