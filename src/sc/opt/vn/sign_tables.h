#pragma once

#include <optional>

#include "sc/ir/ir_opcode.h"
#include "sc/opt/vn/range_classes.h"

/// What the sign classes of two values decide: which of them a maximum or minimum is, and how a compare of them
/// comes out. The select, compare and SET rules all read these two tables.
namespace vek::sc {

class ValueNumberRecord;

enum class Outcome : uint8_t { Undecided, Holds, Fails };

/// 1 when max(a, b) (or min) is always the first value, 2 when it is always the second, 0 when it is not known.
int SelectionOf(bool max, SignClass a, SignClass b);
/// How `a kind b` comes out for every value of the two classes.
Outcome CompareOutcome(SignClass a, CompareKind kind, SignClass b);

/// The class that source i supplies in the channel, its modifiers applied; nothing when the number is not known or
/// when a modifier would have to be mapped while signed zeros and NaNs are kept apart. `fromEntry` is set when the
/// class came from a computed value rather than a constant.
std::optional<SignClass> SourceSignClass(const ValueNumberRecord& record, int i, int channel, bool& fromEntry);

}  // namespace vek::sc
