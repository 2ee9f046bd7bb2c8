#pragma once

#include <cstdint>

/// The passes of the pipeline, in the order in which it first runs them.
namespace vek::sc {

class FlowGraph;

/// Replaces the loops that run a known number of times by copies of their bodies; true when any went.
bool UnrollLoops(FlowGraph& graph);

/// Gives every value one definition and binds every source to it; the registers are gone afterwards.
void BuildSsa(FlowGraph& graph);
/// Turns each placeholder of `FlowGraph::vertexCopies` into its vertex's copy of an output, with a copy of all that the
/// output is computed from, reading that vertex's inputs. Constants stay shared.
void ReplicateOutputsPerVertex(FlowGraph& graph);
/// Moves what a loop computes from values outside it to in front of the loop.
void HoistInvariants(FlowGraph& graph);

/// Breaks phis, and for some targets ALU operations, into one part for each channel.
void SplitVectorChannels(FlowGraph& graph);
/// Narrows every instruction to the channels that are read, binds sources past the partial writes
/// that they do not need, and joins the parts of a phi that are read together.
void ChannelLivenessPass(FlowGraph& graph);
/// The definitions that the channel-liveness passes of this thread have stepped through so far: the measure of
/// their cost, which must grow with the length of the program and no faster.
uint64_t ChannelLivenessSteps();
/// Moves the w of a value that is read together with other channels into a channel that it leaves free, so that
/// it reads as x, y and z do.
void RelocateWChannel(FlowGraph& graph);
/// Lets two sums in a block that share an operand, the other a constant or an interpolant, share one register: the
/// second continues the first, its channels where the first's readers leave room.
void PairAddInstructions(FlowGraph& graph);
/// Lets the users of a scaled interpolant read the interpolant itself.
void ForwardLoadInterpOperands(FlowGraph& graph);
/// Where the records lie in memory against the order of the blocks' lists. A walk along a list waits at each step
/// for the record that it steps to; where they lie in that order, the processor brings the next ones in already, and
/// where rewrites have left them scattered, a walk does better to list each block from both of its ends at once.
enum class RecordLayout { InListOrder, Scattered };
void RemoveDeadInstructions(FlowGraph& graph);
void RemoveDeadInstructions(FlowGraph& graph, RecordLayout layout);

/// Flags the instructions and blocks on which the position depends, through data or control.
void MarkExportDependencies(FlowGraph& graph);
/// Flags what texture coordinates depend on, which must also run for the dead pixels of a quad.
void MarkGradientDependencies(FlowGraph& graph);
/// Finds the channels, and reports the textures, that reach the alpha of a colour output.
void MarkMemoryExportChannels(FlowGraph& graph);

void PeepholePass(FlowGraph& graph);
/// Of a geometry program: drops the vertices that can never fit and the ring-full tests that can never fire, and
/// flags the program when its count of vertices is not known before it runs. True when it changed the program.
bool AnalyseEmitCounts(FlowGraph& graph);
void RemoveRedundantPhis(FlowGraph& graph);
void RemoveEmptyControlFlow(FlowGraph& graph);
/// Merges pairs of like operations that write few channels into one that writes the channels of both.
void PackChannels(FlowGraph& graph);
/// On a target whose instructions cannot read through a MIX, each MIX becomes the partial moves of its sources.
void LowerMixesToMoves(FlowGraph& graph);

/// Gives the inputs and outputs their registers, and reserves room for the exports.
void AllocateExports(FlowGraph& graph);
/// Makes the program legal for its target and orders each block's instructions into issue groups.
void ScheduleInstructions(FlowGraph& graph);
/// Leaves SSA form: a phi gets its value from copies on its edges, and then only names the register that they write.
void ReplacePhis(FlowGraph& graph);
/// Gives every value a physical register, spilling to scratch memory where the target can.
void AllocateRegisters(FlowGraph& graph);

/// Puts a barrier behind the last part of the program that needs one.
void InsertFinalBarrier(FlowGraph& graph);
/// Fails the compile when a block lies inside more loops than the target can nest.
void CheckLoopDepth(FlowGraph& graph);
/// Drives the target's assembler over the blocks and checks the machine's limits.
void EmitMachineCode(FlowGraph& graph);

}  // namespace vek::sc
