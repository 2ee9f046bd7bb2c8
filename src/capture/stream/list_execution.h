#pragma once

namespace vek {

struct CaptureReplayRecord;

/// A display list that draws is not recorded: its execution suspends the recording or the replay, and its end decides
/// whether the capture goes on. Nested executions only count.
void BeginCallListExecution(CaptureReplayRecord& record);
void EndCallListExecution(CaptureReplayRecord& record);

/// Brackets one execution while a segment is open.
class ListExecutionBracket {
 public:
  explicit ListExecutionBracket(CaptureReplayRecord* record);
  ListExecutionBracket(const ListExecutionBracket&) = delete;
  ListExecutionBracket& operator=(const ListExecutionBracket&) = delete;
  ~ListExecutionBracket();

 private:
  CaptureReplayRecord* record_;
};

}  // namespace vek
