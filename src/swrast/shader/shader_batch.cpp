/*
 * Runs one program over many lanes in lock step, after a plan has shown that this gives what
 * separate runs would. `PlanBatch` turns down programs that the batch cannot follow, gives a slot
 * to each register that may differ between lanes, and finds the steps that neighbour lanes must
 * run for gradients. A caller then starts a batch, adds lanes and neighbours, sets inputs, runs it
 * and reads the results. All lanes share one flow, so a fragment that would branch differently is
 * marked `Alone` and drops out.
 */
#include "swrast/shader/shader_batch.h"

#include <algorithm>

namespace vek::swrast {
namespace {

using il::Opcode;
using Kind = SwProgram::Kind;
using Step = SwProgram::Step;

/// Steps that store into their destination.
bool Stores(const Step& step) {
  return step.kind == Kind::Compute || step.kind == Kind::Texture || step.kind == Kind::Derivative;
}

// Holds only for a destination without a relative index; `PlanBatch` turns the others down before
// it asks for one.
uint32_t DestIndex(const Step& step) { return step.dest.range.first + static_cast<uint32_t>(step.dest.number); }

/// The components of its register that a source takes, where they can change what the step gives. Each component of
/// a lanewise result comes from the same component of each source, so the components that it leaves are not read.
uint8_t ReadComponents(const Step& step, const il::Source& source) {
  // For a lanewise step that writes x and y with the swizzle wzyx, only w and z count, giving the
  // mask 12. A dot product, a double operation or a divided source mixes components, so there the
  // whole swizzle counts.
  const bool lanewise = step.kind == Kind::Compute && step.instruction.info().kind == il::OpcodeKind::Lanewise &&
                        !IsDoubleOperation(step.instruction.info()) && source.divide == il::Divide::None;
  const unsigned used = lanewise ? step.instruction.dest.resultMask() : il::kMaskXYZW;
  uint8_t mask = 0;
  for (const unsigned c : SetBits(used))
    mask |= IsComponent(source.swizzle[c]) ? 1 << ToUnderlying(source.swizzle[c]) : 0;
  return mask;
}

/// The components that a step surely changes in its destination.
uint8_t SurelyWritten(const Step& step) {
  const il::Dest& dest = step.instruction.dest;
  const unsigned produced = step.kind == Kind::Compute ? ProducedComponents(step.instruction, Vec4{}) : il::kMaskXYZW;
  // Components that the destination's modifiers force to zero or one are written whatever the
  // instruction produces.
  return static_cast<uint8_t>((dest.resultMask() & produced) | dest.maskOf(il::WriteMode::Zero) |
                              dest.maskOf(il::WriteMode::One));
}

/// The register that holds an operand's index, if it has one that is a register.
std::optional<uint32_t> IndexRegister(const SwProgram& program, const il::Register& reg) {
  // A loop counter belongs to the shared flow and not to a register, so it gives nothing to check
  // or to keep alive.
  if (!reg.relative || reg.relative->from == il::RelativeIndex::From::LoopCounter ||
      !IsComponent(reg.relative->component))
    return std::nullopt;
  const bool fromTemp = reg.relative->from == il::RelativeIndex::From::Temp;
  const SwProgram::Range file = program.file(fromTemp ? il::RegisterType::Temp : il::RegisterType::Addr);
  if (reg.relative->number >= file.count) return std::nullopt;
  return file.first + reg.relative->number;
}

/// Follows the program's blocks in order and checks that no step reads a component of a written register before
/// every way to it has written that component, and that the results are whole wherever the program can end.
class DefinitionCheck {
 public:
  DefinitionCheck(const SwProgram& program, const std::vector<bool>& written, std::span<const il::RegisterType> results)
      : program_(program), written_(written), defined_(program.registerCount()) {
    // A result register that no step writes keeps its starting value in each lane, so only written
    // ones need the check.
    for (const il::RegisterType type : results) {
      const SwProgram::Range file = program.file(type);
      for (uint32_t i = file.first; i < file.first + file.count; ++i)
        if (written_[i]) results_.push_back(i);
    }
  }

  // Lanes are filled with starting values once, when the batch is made, and not before each run. A
  // read ahead of a write would see what an earlier run left there, so such a program is refused.
  bool holds() {
    for (const Step& step : program_.steps()) {
      if (!readsAreDefined(step)) return false;
      // Marked after the sources are checked: a step that adds to r0 in place needs r0 defined by
      // an earlier step, not by itself.
      if (Stores(step)) defined_[DestIndex(step)] |= SurelyWritten(step);
      if (step.kind == Kind::Flow && !enter(step)) return false;
    }
    return resultsAreWhole();
  }

 private:
  struct Block {
    std::vector<uint8_t> atEntry;
    std::optional<std::vector<uint8_t>> thenArm;
  };

  bool readsAreDefined(const Step& step) const {
    if (step.kind == Kind::Inert) return true;
    for (size_t i = 0; i < step.sourceCount; ++i) {
      const il::Source& source = step.instruction.source[i];
      const SwProgram::Operand& operand = step.sources[i];
      if (source.reg.relative) {
        const auto first = written_.begin() + operand.range.first;
        // An index can reach any register of its range, so one written register there is enough to
        // refuse. The register that holds the index must be defined as well.
        if (std::any_of(first, first + operand.range.count, std::identity())) return false;
        const std::optional<uint32_t> index = IndexRegister(program_, source.reg);
        const uint8_t component = 1 << ToUnderlying(source.reg.relative->component);
        if (index && written_[*index] && !(defined_[*index] & component)) return false;
        continue;
      }
      const uint32_t at = operand.range.first + static_cast<uint32_t>(operand.number);
      // A loop reads its control register whole.
      const uint8_t wanted = step.instruction.opcode == Opcode::Loop ? il::kMaskXYZW : ReadComponents(step, source);
      // If x and y are wanted (3) and only x is defined (1), the remaining 2 refuses the program.
      if (written_[at] && (wanted & ~defined_[at])) return false;
    }
    return true;
  }

  bool enter(const Step& step) {
    const Opcode opcode = step.instruction.opcode;
    if (OpensIf(opcode) || OpensLoop(opcode) || opcode == Opcode::Switch) {
      blocks_.push_back({defined_});
    } else if (opcode == Opcode::Else) {
      // The else arm starts from what held before the if, while the then arm's outcome is put
      // aside for the merge at the end.
      blocks_.back().thenArm = std::exchange(defined_, blocks_.back().atEntry);
    } else if (opcode == Opcode::EndIf) {
      const Block& block = blocks_.back();
      if (block.thenArm) {
        // Only what both arms define counts afterwards: x and y (3) in one arm and y and z (6) in
        // the other leave y (2).
        for (size_t i = 0; i < defined_.size(); ++i) defined_[i] &= (*block.thenArm)[i];
      } else {
        // Without an else the arm may be skipped, so nothing that it defined can be relied on.
        defined_ = block.atEntry;
      }
      blocks_.pop_back();
    } else if (opcode == Opcode::Case || opcode == Opcode::Default) {
      // A label can be reached straight from the switch, so what the case before it defined does
      // not count.
      defined_ = blocks_.back().atEntry;
    } else if (opcode == Opcode::EndLoop || opcode == Opcode::EndSwitch) {
      // A loop may run no times and a break may leave early, so what the body defined is dropped
      // again.
      defined_ = blocks_.back().atEntry;
      blocks_.pop_back();
    } else if (!IsBreak(opcode) && !IsContinue(opcode) && opcode != Opcode::EndInline) {
      // The remaining flow steps may end the program here, even if only on a condition, so the
      // results have to be complete at this point already.
      return resultsAreWhole();
    }
    return true;
  }

  bool resultsAreWhole() const {
    return std::ranges::all_of(results_, [this](uint32_t i) { return defined_[i] == il::kMaskXYZW; });
  }

  const SwProgram& program_;
  const std::vector<bool>& written_;
  std::vector<uint32_t> results_;
  std::vector<uint8_t> defined_;
  std::vector<Block> blocks_;
};

/// The steps that can run after each step, with `kEnd` for the end of the run.
constexpr uint32_t kEnd = UINT32_MAX;

// Both outcomes of a branch are listed without judging its condition, so the graph holds at least
// the ways that a run can take.
std::vector<std::vector<uint32_t>> Successors(const SwProgram& program) {
  const std::vector<Step>& steps = program.steps();
  const auto size = static_cast<uint32_t>(steps.size());
  std::vector<std::vector<uint32_t>> next(size);
  // The open loops and switches, by their closing step.
  std::vector<std::pair<uint32_t, bool>> blocks;
  for (uint32_t at = 0; at < size; ++at) {
    const Step& step = steps[at];
    const Opcode opcode = step.instruction.opcode;
    const uint32_t following = at + 1 < size ? at + 1 : kEnd;
    std::vector<uint32_t>& to = next[at];
    const bool conditional = step.sourceCount > 0;
    if (step.kind != Kind::Flow) {
      to = {following};
    } else if (OpensIf(opcode)) {
      // A false condition goes on past the target, which skips the else step itself; that step is
      // met only by the then arm, as its way out.
      to = {following, step.target + 1};
    } else if (opcode == Opcode::Else) {
      to = {step.target};
    } else if (OpensLoop(opcode)) {
      blocks.emplace_back(step.target, true);
      to = {following, step.target + 1};
    } else if (opcode == Opcode::Switch) {
      uint32_t label = step.target;
      // Each label's target is the next label, and the chain ends at the closing step. A switch
      // can jump to any of them.
      for (; steps[label].instruction.opcode != Opcode::EndSwitch; label = steps[label].target) to.push_back(label);
      to.push_back(label);
      blocks.emplace_back(label, false);
    } else if (opcode == Opcode::EndLoop) {
      blocks.pop_back();
      // A loop that goes round too often ends the run.
      to = {following, step.target + 1, kEnd};
    } else if (opcode == Opcode::EndSwitch) {
      blocks.pop_back();
      to = {following};
    } else if (IsBreak(opcode)) {
      // A break leaves the innermost block, be it loop or switch, for the step after its closing
      // one.
      to = {blocks.back().first + 1};
      if (conditional) to.push_back(following);
    } else if (IsContinue(opcode)) {
      // A continue passes over open switches to the innermost loop, whose flag is true, and goes
      // to its closing step.
      const auto loop = std::find_if(blocks.rbegin(), blocks.rend(), [](const auto& block) { return block.second; });
      to = {loop->first};
      if (conditional) to.push_back(following);
    } else if (opcode == Opcode::EndIf || opcode == Opcode::Case || opcode == Opcode::Default ||
               opcode == Opcode::EndInline) {
      to = {following};
    } else {
      to = {kEnd};
      if (conditional) to.push_back(following);
    }
    // A block that closes on the last step yields a target one past the end, which has to become
    // the end of the run.
    for (uint32_t& target : to) target = target < size ? target : kEnd;
  }
  return next;
}

/// The steps that the neighbours must run: those whose results reach, on some way through the program, the source of
/// a gradient or the condition of a branch. Only the registers that the program writes can hold what the neighbours
/// lack.
std::vector<bool> NeighbourSteps(const SwProgram& program, const std::vector<bool>& written) {
  // Works out backwards which register components neighbours still need. A step runs for them if
  // it steers the flow or stores something needed later; a gradient step makes its source needed
  // even where its own result is not.
  const std::vector<Step>& steps = program.steps();
  std::vector<int32_t> tracked(written.size(), -1);
  uint32_t count = 0;
  for (uint32_t i = 0; i < written.size(); ++i)
    if (written[i]) tracked[i] = static_cast<int32_t>(count++);
  // Past this many entries the neighbours run everything, as a program that large has little to save.
  constexpr size_t kMostEntries = 1 << 24;
  // The table has one byte for each tracked register at each step: 200 registers and 100,000 steps
  // would make 20,000,000 entries, over the limit of 16,777,216.
  if (static_cast<size_t>(count) * steps.size() > kMostEntries) return std::vector<bool>(steps.size(), true);

  const std::vector<std::vector<uint32_t>> next = Successors(program);
  // By step, the components of each tracked register that the neighbours read later, on entry to the step.
  std::vector<uint8_t> liveIn(steps.size() * count);
  std::vector<bool> runs(steps.size());
  std::vector<uint8_t> live(count);
  const auto read = [&](const Step& step, size_t source) {
    const il::Source& operand = step.instruction.source[source];
    const SwProgram::Range range = step.sources[source].range;
    if (operand.reg.relative) {
      // The index may pick any register of the range, so all of them are needed whole.
      for (uint32_t i = range.first; i < range.first + range.count; ++i)
        if (tracked[i] >= 0) live[tracked[i]] = il::kMaskXYZW;
      if (const std::optional<uint32_t> index = IndexRegister(program, operand.reg); index && tracked[*index] >= 0)
        live[tracked[*index]] |= 1 << ToUnderlying(operand.reg.relative->component);
      return;
    }
    const int32_t at = tracked[range.first + static_cast<uint32_t>(step.sources[source].number)];
    if (at >= 0) live[at] |= step.instruction.opcode == Opcode::Loop ? il::kMaskXYZW : ReadComponents(step, operand);
  };
  // Repeats until no entry set changes. One backward pass is not enough with loops, since a
  // closing step leads to body steps that the pass has yet to visit. The sets only grow, so this
  // ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t at = steps.size(); at-- > 0;) {
      const Step& step = steps[at];
      std::fill(live.begin(), live.end(), 0);
      for (const uint32_t to : next[at]) {
        if (to == kEnd) continue;
        for (uint32_t i = 0; i < count; ++i) live[i] |= liveIn[to * count + i];
      }
      const int32_t dest = Stores(step) ? tracked[DestIndex(step)] : -1;
      const bool runsHere =
          step.kind == Kind::Flow || (dest >= 0 && (live[dest] & step.instruction.dest.changedMask()));
      // Has to come before the reads below: a step that adds to r0 in place ends the need for the
      // old result and then asks for r0 again as its source.
      if (dest >= 0) live[dest] &= ~SurelyWritten(step);
      if (runsHere) {
        for (size_t i = 0; i < step.sourceCount; ++i) read(step, i);
        // The switch compares its value with the labels at once, so the labels' own sources are
        // needed here too.
        if (step.instruction.opcode == Opcode::Switch) {
          for (const uint32_t label : next[at]) {
            if (label != kEnd && steps[label].sourceCount > 0) read(steps[label], 0);
          }
        }
      } else if (step.needsGradients) {
        // The neighbours skip this step, but the fragments subtract from their source values,
        // which must therefore be right in the neighbour lanes.
        read(step, 0);
      }
      runs[at] = runsHere;
      uint8_t* in = &liveIn[at * count];
      if (!std::equal(live.begin(), live.end(), in)) {
        std::copy(live.begin(), live.end(), in);
        changed = true;
      }
    }
  }
  return runs;
}

}  // namespace

BatchPlan PlanBatch(const SwProgram& program, std::span<const il::RegisterType> inputs,
                    std::span<const il::RegisterType> results) {
  BatchPlan plan;
  std::vector<bool> written(program.registerCount());
  for (const Step& step : program.steps()) {
    const Opcode opcode = step.instruction.opcode;
    // Any early return leaves the plan unaccepted, and `makeBatch` then makes no batch.
    if (step.kind == Kind::Declaration || step.kind == Kind::Matrix || IsCall(opcode) || opcode == Opcode::Func)
      return plan;
    if (!Stores(step)) continue;
    // Which register such a step writes is known only during the run, so no slot could be planned
    // for it.
    if (step.instruction.dest.reg.relative) return plan;
    written[DestIndex(step)] = true;
    plan.neighbours |= step.needsGradients;
  }
  if (!DefinitionCheck(program, written, results).holds()) return plan;

  // Registers that can differ between lanes are the written ones and the inputs. The others get -1
  // and share one value: with five registers of which 1 and 3 vary, the slots are -1, 0, -1, 1,
  // -1.
  std::vector<bool> varying = written;
  for (const il::RegisterType type : inputs) {
    const SwProgram::Range file = program.file(type);
    std::fill_n(varying.begin() + file.first, file.count, true);
  }
  plan.slots.assign(program.registerCount(), -1);
  for (uint32_t i = 0; i < varying.size(); ++i)
    if (varying[i]) plan.slots[i] = static_cast<int32_t>(plan.slotCount++);
  plan.forNeighbours = plan.neighbours ? NeighbourSteps(program, written) : std::vector<bool>(program.steps().size());
  plan.sharesNeighbours = true;
  // A lane uses its owner's gradients. A fragment that also serves as another's neighbour owns
  // itself, so in a gradient step that neighbours run it would use different gradients from a lane
  // added for that other fragment. One such step rules sharing out.
  for (size_t at = 0; at < program.steps().size(); ++at)
    plan.sharesNeighbours &= !(plan.forNeighbours[at] && program.steps()[at].needsGradients);
  plan.accepted = true;
  return plan;
}

/// One lane, as the flow sees it.
struct ShaderBatch::Lane {
  const ShaderBatch& batch;
  uint32_t lane;

  Vec4 fetch(const Step& step, size_t source) const { return batch.fetch(step, source, lane); }
  const Vec4& held(const Step& step, size_t source) const {
    return batch.held(batch.indexOf(step.sources[source], step.instruction.source[source].reg, lane), lane);
  }
};

ShaderBatch::ShaderBatch(const SwProgram& program, const BatchPlan& plan, std::span<const Vec4> constants)
    : program_(program), plan_(plan), lanes_(static_cast<size_t>(plan.slotCount) * kMostLanes), flow_(program) {
  // A normal interpreter state supplies the starting registers, constants included. They serve as
  // the shared values, and registers with a slot are copied from them into all the lanes.
  SwShaderState initial(program, constants);
  uniform_ = std::move(initial).registers();
  for (uint32_t index = 0; index < uniform_.size(); ++index) {
    if (const int32_t slot = plan.slots[index]; slot >= 0)
      std::fill_n(lanes_.begin() + static_cast<ptrdiff_t>(slot) * kMostLanes, kMostLanes, uniform_[index]);
  }
}

void ShaderBatch::start(uint32_t fragments) {
  // Resets the lane count, so lanes are added and neighbours set after this. Until then a fragment
  // is its own neighbour on both sides, which makes its gradients zero.
  fragments_ = laneCount_ = std::min(fragments, kMostFragments);
  for (uint16_t fragment = 0; fragment < fragments_; ++fragment) {
    outcomes_[fragment] = Outcome::Shaded;
    owners_[fragment] = fragment;
    neighbours_[fragment] = {fragment, fragment};
  }
}

uint32_t ShaderBatch::addLane(uint32_t fragment) {
  // Added lanes are numbered after the fragments' own: with four fragments, the first one is lane
  // 4.
  owners_[laneCount_] = static_cast<uint16_t>(fragment);
  return laneCount_++;
}

void ShaderBatch::setNeighbours(uint32_t fragment, uint32_t right, uint32_t up) {
  neighbours_[fragment] = {static_cast<uint16_t>(right), static_cast<uint16_t>(up)};
}

void ShaderBatch::set(uint32_t lane, il::RegisterType type, uint32_t number, const Vec4& value) {
  const SwProgram::Range file = program_.file(type);
  // A value for a register that the file lacks or that has no slot is dropped, as writing to a
  // shared register would change it for all lanes.
  if (number < file.count && plan_.slots[file.first + number] >= 0) {
    const Place place = placeOf(file.first + number);
    place.first[lane * place.stride] = value;
  }
}

Vec4 ShaderBatch::get(uint32_t lane, il::RegisterType type, uint32_t number) const {
  const SwProgram::Range file = program_.file(type);
  return number < file.count ? held(file.first + number, lane) : Vec4{0, 0, 0, 1};
}

uint32_t ShaderBatch::indexOf(const SwProgram::Operand& operand, const il::Register& reg, uint32_t lane) const {
  // The index is read from the lane's own registers, so one step can read different registers in
  // different lanes.
  return ResolveIndex(operand, reg, 0, flow_,
                      [this, lane](il::RegisterType type, uint32_t number) { return get(lane, type, number); });
}

Vec4 ShaderBatch::fetch(const Step& step, size_t which, uint32_t lane) const {
  const il::Source& source = step.instruction.source[which];
  return ReadSource(source, step.reads[which], held(indexOf(step.sources[which], source.reg, lane), lane));
}

std::span<const uint16_t> ShaderBatch::lanesOf(uint32_t at) const {
  // The needed lanes include the fragments' own. Steps that no neighbour depends on run for the
  // fragments alone.
  return plan_.forNeighbours[at] ? neededLanes_ : fragmentLanes_;
}

void ShaderBatch::run(ShaderEnvironment& textures) {
  flow_.restart();
  // Neighbours may have been set since the start, so the lists of lanes are built only now, before
  // the first step uses them.
  settle();
  while (flow_.running() && !fragmentLanes_.empty()) execute(flow_.take(), textures);
  // Cut short, the fragments leave whatever their registers held before; only runs of their own know that.
  if (flow_.exhausted()) {
    for (const uint32_t fragment : fragmentLanes_) outcomes_[fragment] = Outcome::Alone;
  }
}

void ShaderBatch::execute(uint32_t at, ShaderEnvironment& textures) {
  const Step& step = program_.steps()[at];
  const il::Instruction& instruction = step.instruction;
  switch (step.kind) {
    case Kind::Flow: return followFlow(step);
    case Kind::Kill: return kill(step);
    case Kind::Compute: return compute(at, step);
    case Kind::Derivative:
    case Kind::Texture:
      // Gradients are taken for all fragments before any lane stores its result. The destination
      // may be the source register, and a neighbour that had already been overwritten would spoil
      // the difference.
      if (step.needsGradients) takeGradients(step);
      for (const uint32_t lane : lanesOf(at)) {
        std::array<Vec4, 3> in{};
        for (size_t i = 0; i < step.sourceCount; ++i) in[i] = fetch(step, i, lane);
        const Gradients& gradients = gradients_[owners_[lane]];
        const Place dest = placeOf(DestIndex(step));
        WriteResult(
            instruction.dest, step.write,
            step.kind == Kind::Derivative
                ? DerivativeOf(instruction.opcode, gradients)
                : textures.lookUp(instruction, in, step.needsGradients ? std::optional(gradients) : std::nullopt),
            il::kMaskXYZW, dest.first[lane]);
      }
      return;
    default: return;
  }
}

/// The sources that no index moves are found once for all the lanes.
void ShaderBatch::compute(uint32_t at, const Step& step) {
  const il::Instruction& instruction = step.instruction;
  std::array<std::optional<Place>, 3> sources;
  for (size_t i = 0; i < step.sourceCount; ++i) {
    // An indexed source is left empty here and resolved lane by lane below.
    if (!instruction.source[i].reg.relative)
      sources[i] = placeOf(step.sources[i].range.first + static_cast<uint32_t>(step.sources[i].number));
  }
  Vec4* const dest = placeOf(DestIndex(step)).first;
  for (const uint32_t lane : lanesOf(at)) {
    std::array<Vec4, 3> in;
    for (size_t i = 0; i < step.sourceCount; ++i) {
      in[i] = sources[i]
                  ? ReadSource(instruction.source[i], step.reads[i], sources[i]->first[lane * sources[i]->stride])
                  : fetch(step, i, lane);
    }
    const unsigned produced = step.produced ? *step.produced : ProducedComponents(instruction, in[0]);
    WriteResult(instruction.dest, step.write, step.moves ? in[0] : step.compute(instruction, in[0], in[1], in[2]),
                produced, dest[lane]);
  }
}

void ShaderBatch::followFlow(const Step& step) {
  // The first needed lane decides for the batch. The list cannot be empty here, since a run goes
  // on only while a fragment is still shading.
  const SwFlow::Choice choice = SwFlow::Choose(program_, step, Lane{*this, neededLanes_.front()});
  if (step.sourceCount > 0) {
    bool parted = false;
    for (const uint32_t lane : neededLanes_)
      parted |= parted_[lane] = SwFlow::Choose(program_, step, Lane{*this, lane}) != choice;
    if (parted) {
      for (const uint32_t fragment : fragmentLanes_) {
        const auto [right, up] = neighbours_[fragment];
        // A neighbour that parts takes its fragment out too, because later gradients need both at
        // the same step. If lane 5 parts and is the right neighbour of fragment 1, fragment 1 goes
        // even though it chose as the batch did.
        if (parted_[fragment] || parted_[right] || parted_[up]) outcomes_[fragment] = Outcome::Alone;
      }
      // Must be cleared before settling, which rebuilds the list and would leave marks behind on
      // lanes that drop out of it.
      for (const uint32_t lane : neededLanes_) parted_[lane] = false;
      settle();
    }
  }
  flow_.follow(step, choice);
}

/// Each fragment's gradients are what its neighbours' first source of the step differs by from its own.
void ShaderBatch::takeGradients(const Step& step) {
  for (const uint32_t fragment : fragmentLanes_) {
    const Vec4 value = fetch(step, 0, fragment);
    Vec4 right = fetch(step, 0, neighbours_[fragment][0]), up = fetch(step, 0, neighbours_[fragment][1]);
    for (int c = 0; c < 4; ++c) {
      // A value of 0.25 with 0.75 to its right gives an x gradient of 0.5.
      right[c] -= value[c];
      up[c] -= value[c];
    }
    gradients_[fragment] = {right, up};
  }
}

void ShaderBatch::kill(const Step& step) {
  bool killed = false;
  for (const uint32_t fragment : fragmentLanes_) {
    const Vec4 value = fetch(step, 0, fragment);
    // One negative component is enough. Negative zero and NaN do not compare below zero and so do
    // not kill.
    if (!std::ranges::any_of(value, [](float v) { return v < 0; })) continue;
    outcomes_[fragment] = Outcome::Killed;
    killed = true;
  }
  // Settling rebuilds the list that the loop above walks, so it waits until the loop is done.
  if (killed) settle();
}

/// A lane runs while a fragment that is still shading needs it, for itself or as a neighbour, which may be a
/// fragment that has ended.
void ShaderBatch::settle() {
  fragmentLanes_.clear();
  std::array<bool, kMostLanes> needed{};
  for (uint16_t fragment = 0; fragment < fragments_; ++fragment) {
    if (outcomes_[fragment] != Outcome::Shaded) continue;
    fragmentLanes_.push_back(fragment);
    needed[fragment] = true;
    // Neighbours count only if the plan takes gradients; otherwise added lanes are never run.
    if (plan_.neighbours) needed[neighbours_[fragment][0]] = needed[neighbours_[fragment][1]] = true;
  }
  // Built in ascending order, so the lane that decides the flow is the lowest one still needed.
  neededLanes_.clear();
  for (uint16_t lane = 0; lane < laneCount_; ++lane)
    if (needed[lane]) neededLanes_.push_back(lane);
}

}  // namespace vek::swrast
