#pragma once

#include <cstddef>

#include "context/entry_form.h"

namespace vek::context {
class DispatchTemplate;
}  // namespace vek::context

namespace vek::capture {

/// The compare entries that a context's replay table takes.
struct CompareEntryChoice {
  context::EntryForm form = context::EntryForm::WindowContext;
  /// A vector command whose token names its address and page is accepted by the page alone while that reads
  /// unchanged; otherwise its data is always hashed.
  bool pageTest = false;
  /// The streamlined set: a vector attribute at its recorded address whose page changed is compared with the
  /// primitive's form of its hash first, and a vertex at its recorded address fetches the tokens ahead.
  bool streamlined = false;
};

/// Adds the replay table's entries of glBegin, glEnd, glArrayElement and the 26 vertex and attribute commands of
/// `kImmediateCalls`:
/// each compares its call with the token at the stream cursor and, where the recording stands for it, moves on
/// without drawing; any other call ends the replay and takes the ordinary entry. Returns the number of pairs added.
size_t InstallReplayEntries(context::DispatchTemplate& pairs, const CompareEntryChoice& choice);

}  // namespace vek::capture
