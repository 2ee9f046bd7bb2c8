#pragma once

#include "hw/chip/program_record.h"

namespace vek::sc {

class ClauseWriter;
class CodeBuilder;

/// Writes what the declarations ask for of one output, which lies in place in `reg`, to the stream-out buffers.
void EmitStreamOut(CodeBuilder& code, ClauseWriter& clauses, const yolt::StreamOutSetup& setup, int output, int reg);

}  // namespace vek::sc
