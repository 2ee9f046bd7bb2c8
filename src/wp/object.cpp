/*
 * Gives each living object a number of its own and frees that number when the object dies.
 */
#include "wp/object.h"

#include <set>

#include "platform/lasting.h"

namespace vek::wp {
namespace {

constexpr WpHandle kLastHandle = 0x7FFFFFFF;

struct HandleRegistry {
  WpHandle last = 0;
  std::set<WpHandle> inUse;
};

WpHandle AllocateWpHandle() {
  auto& registry = platform::Lasting<HandleRegistry>();
  // After 0x7FFFFFFF the count wraps to 1, so 0 never comes out.
  do {
    registry.last = registry.last % kLastHandle + 1;
  } while (!registry.inUse.insert(registry.last).second);
  return registry.last;
}

}  // namespace

WpObject::WpObject() : handle_(AllocateWpHandle()) {}

WpObject::~WpObject() { platform::Lasting<HandleRegistry>().inUse.erase(handle_); }

}  // namespace vek::wp
