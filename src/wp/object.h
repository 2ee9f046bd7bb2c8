#pragma once

#include <cstdint>

#include "base/ref.h"

namespace vek::wp {

/// Names a context or a surface: a number from 1 to 0x7FFFFFFF that no other living object has.
using WpHandle = uint32_t;

/// The base of what threads can have current.
class WpObject : public RefCounted {
 public:
  WpHandle handle() const { return handle_; }

 protected:
  WpObject();
  ~WpObject() override;

 private:
  WpHandle handle_;
};

}  // namespace vek::wp
