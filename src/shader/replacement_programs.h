#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shader/program_requests.h"

namespace vek::shader {

/// Assembly programs of applications for which the driver compiles a text of its own. Texts match whatever their white
/// space and comments. Any thread may call.
class ReplacementPrograms {
 public:
  /// Returns an id for `remove`, never 0. Of several matches the earliest with priority wins, else the earliest.
  uint32_t add(std::string_view matched, std::string replacement, bool hasPriority);
  void remove(uint32_t id);

  std::optional<std::string> find(ProgramType type, std::string_view text) const;

 private:
  struct Entry {
    uint32_t id;
    bool hasPriority;
    ProgramType type;
    std::string matched;
    std::string replacement;
  };

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  uint32_t lastId_ = 0;
};

}  // namespace vek::shader
