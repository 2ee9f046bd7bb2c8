#pragma once

#include <functional>
#include <vector>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

/// Holds the values of one attribute group, and gives them to a context: the current one, whose pending draws have
/// been flushed. It goes through the commands' own cores, so a value that has not changed costs next to nothing.
using SavedGroup = std::function<void(GLStateRecord&)>;

class SavedGroups {
 public:
  void add(SavedGroup group) { groups_.push_back(std::move(group)); }
  /// The group that was added last goes first.
  void restore(GLStateRecord& state) const;

 private:
  std::vector<SavedGroup> groups_;
};

SavedGroups SaveServerGroups(GLStateRecord& state, GLbitfield mask);
SavedGroups SaveClientGroups(GLStateRecord& state, GLbitfield mask);

struct AttribStacks {
  std::vector<SavedGroups> server;
  std::vector<SavedGroups> client;
  /// What context copies have left for the next make-current.
  std::vector<SavedGroups> pendingCopies;
};

void PushAttribCore(GLStateRecord& state, GLbitfield mask);
void PopAttribCore(GLStateRecord& state);
void PushClientAttribCore(GLStateRecord& state, GLbitfield mask);
void PopClientAttribCore(GLStateRecord& state);

void SaveAttribGroupsForCopy(GLStateRecord& source, GLbitfield mask, DriverContext& destination);
void RestoreAttribGroupsForCopy(GLStateRecord& state);

}  // namespace vek::gl
