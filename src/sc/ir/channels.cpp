/*
 * Answers questions about swizzles by testing them with `SwizzleCovers` against a replicated or
 * identity swizzle, where unused positions agree with anything, and fills unused positions from
 * another swizzle.
 */
#include "sc/ir/channels.h"

namespace vek::sc {

int Swizzle::firstComponent() const {
  for (uint8_t select : selects_) {
    if (select != kUnused) return select;
  }
  return -1;
}

int Swizzle::replicatedComponent() const { return isReplicated() ? firstComponent() : -1; }

bool Swizzle::isReplicated() const {
  const int first = firstComponent();
  // With nothing used `first` is -1, which must not reach `replicate`.
  return first < 0 || SwizzleCovers(replicate(first), *this);
}

bool Swizzle::isIdentity() const { return SwizzleCovers(identity(), *this); }

Swizzle Swizzle::filled() const {
  const int first = firstComponent();
  return first < 0 ? *this : filledFrom(replicate(first));
}

Swizzle Swizzle::filledFrom(Swizzle other) const {
  Swizzle result = *this;
  for (int c = 0; c < kChannels; ++c) {
    if (selects_[c] == kUnused) result.set(c, other[c]);
  }
  return result;
}

// "_y_y" is replicated and becomes "yyyy", while "y__w" becomes "yyzw"; a wholly unused swizzle
// stays unused.
Swizzle Swizzle::normalised() const { return isReplicated() ? filled() : filledFrom(identity()); }

std::string Swizzle::toString() const {
  std::string text;
  for (uint8_t select : selects_) text += kLetters[select];
  return text;
}

// "x_z_" and "xy__" both fill to "xyz_", so they are compatible.
bool SwizzlesCompatible(Swizzle a, Swizzle b) { return a.filledFrom(b) == b.filledFrom(a); }

std::string WriteMask::toString() const {
  std::string text;
  for (int c = 0; c < kChannels; ++c) {
    const char letters[] = {"xyzw"[c], '_', '0', '1'};
    text += letters[static_cast<int>(writes_[c])];
  }
  return text;
}

}  // namespace vek::sc
