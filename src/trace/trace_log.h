#pragma once

#include <string_view>

/// The process's trace file, vekogl_calls.txt in the current folder. Any thread may use it. Text that cannot be written
/// is lost.
namespace vek::trace {

/// Empties the file and keeps it open, if the settings ask for that and it is not open yet.
void OpenTraceFile();
/// Appends `text` in one piece, unless the trace is off.
void TraceWrite(std::string_view text);
/// Completes the file on disk by closing and reopening it.
void CommitTraceFile();
void FlushTraceFile();

}  // namespace vek::trace
