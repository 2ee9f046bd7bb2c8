#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "base/ref.h"
#include "context/fwd.h"
#include "shader/program_requests.h"

namespace vek::device {
class HwProgram;
}  // namespace vek::device

namespace vek::shader {
struct FetchStreamTable;
}  // namespace vek::shader

namespace vek::gl {

/// The fetch programs of one context. Each vertex layout is compiled once, and kept until the context goes.
class FetchProgramCache {
 public:
  FetchProgramCache();
  ~FetchProgramCache();

  /// Element n must read stream n. `corners` is for tessellating programs. Null when the program cannot be built, which
  /// is then tried again the next time.
  device::HwProgram* find(const context::ContextLinks& context,
                          std::span<const shader::FetchElementDescription> elements,
                          const shader::FetchStreamTable* corners = nullptr);

  size_t size() const { return programs_.size(); }
  void clear();

 private:
  using Key = std::vector<uint64_t>;
  using Programs = std::map<Key, Ref<device::HwProgram>>;

  Programs programs_;
  /// Draws often alternate between two layouts.
  const Programs::value_type* latest_ = nullptr;
  const Programs::value_type* previous_ = nullptr;
  /// Only a member so that a lookup allocates nothing.
  Key key_;
};

}  // namespace vek::gl
