#pragma once

#include "sc/translate/operands.h"

namespace vek::sc {

/// Records a declaration in the graph. What it needs run, it queues for the start of the program.
void TranslateDeclaration(FlowGraph& graph, OperandTranslator& operands, const il::Instruction& declaration);

InputUsage InputUsageOf(il::Usage usage);

/// Makes a pixel input whose usage follows from its file.
void DeclarePixelInput(FlowGraph& graph, RegFile file, int number, il::InputControl control);

/// Raises `TextureStageOutOfRange` for a resource that the target does not have.
ResourceRecord& ResourceAt(FlowGraph& graph, int id);

}  // namespace vek::sc
