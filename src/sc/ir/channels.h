#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace vek::sc {

inline constexpr int kChannels = 4;
inline constexpr int kX = 0, kY = 1, kZ = 2, kW = 3;

/// A subset of x, y, z, w. Iterating gives the channel numbers in that order.
class ChannelSet {
 public:
  class Iterator {
   public:
    constexpr explicit Iterator(unsigned rest) : rest_(rest) {}
    constexpr int operator*() const { return std::countr_zero(rest_); }
    constexpr void operator++() { rest_ &= rest_ - 1; }
    constexpr bool operator==(const Iterator&) const = default;

   private:
    unsigned rest_;
  };

  constexpr ChannelSet() = default;
  /// From letters: `ChannelSet("xyw")`.
  constexpr explicit ChannelSet(std::string_view letters) {
    for (char letter : letters) add(letter == 'w' ? kW : letter - 'x');
  }
  static constexpr ChannelSet fromBits(unsigned bits) {
    ChannelSet set;
    set.bits_ = static_cast<uint8_t>(bits & 15);
    return set;
  }
  static constexpr ChannelSet all() { return fromBits(15); }
  static constexpr ChannelSet only(int channel) { return fromBits(1u << channel); }

  constexpr unsigned bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr int count() const { return std::popcount(bits_); }
  constexpr bool has(int channel) const { return bits_ >> channel & 1; }
  constexpr bool meets(ChannelSet other) const { return (bits_ & other.bits_) != 0; }
  constexpr bool covers(ChannelSet other) const { return (other - *this).empty(); }
  /// -1 for the empty set.
  constexpr int first() const { return empty() ? -1 : std::countr_zero(bits_); }
  constexpr int last() const { return static_cast<int>(std::bit_width(bits_)) - 1; }
  /// The channel of a set of one, else -1.
  constexpr int single() const { return count() == 1 ? first() : -1; }

  constexpr void add(int channel) { *this |= only(channel); }
  constexpr void remove(int channel) { *this -= only(channel); }
  constexpr ChannelSet operator|(ChannelSet other) const { return fromBits(bits_ | other.bits_); }
  constexpr ChannelSet operator&(ChannelSet other) const { return fromBits(bits_ & other.bits_); }
  constexpr ChannelSet operator-(ChannelSet other) const { return fromBits(bits_ & ~other.bits_); }
  constexpr ChannelSet operator~() const { return all() - *this; }
  constexpr ChannelSet& operator|=(ChannelSet other) { return *this = *this | other; }
  constexpr ChannelSet& operator&=(ChannelSet other) { return *this = *this & other; }
  constexpr ChannelSet& operator-=(ChannelSet other) { return *this = *this - other; }
  constexpr bool operator==(const ChannelSet&) const = default;

  constexpr Iterator begin() const { return Iterator(bits_); }
  constexpr Iterator end() const { return Iterator(0); }

 private:
  uint8_t bits_ = 0;
};

/// For each position of a source, the component of the register that it reads.
class Swizzle {
 public:
  static constexpr uint8_t kUnused = 4;
  /// Constant selects; only fetches and exports can use them.
  static constexpr uint8_t kZero = 5, kOne = 6;

  /// The identity.
  constexpr Swizzle() = default;
  constexpr Swizzle(int x, int y, int z, int w)
      : selects_{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z), static_cast<uint8_t>(w)} {}
  /// From four of the letters "xyzw_01": `Swizzle("xx_w")`.
  constexpr explicit Swizzle(std::string_view letters) {
    for (int c = 0; c < kChannels; ++c) selects_[c] = static_cast<uint8_t>(kLetters.find(letters[c]));
  }
  static constexpr Swizzle identity() { return {}; }
  static constexpr Swizzle unused() { return replicate(kUnused); }
  static constexpr Swizzle replicate(int select) { return {select, select, select, select}; }
  /// Reads these channels where they are, and nothing else.
  static constexpr Swizzle inPlace(ChannelSet channels) { return identity().restricted(channels); }

  constexpr int operator[](int position) const { return selects_[position]; }
  constexpr void set(int position, int select) { selects_[position] = static_cast<uint8_t>(select); }

  /// The positions that read a component of the register.
  constexpr ChannelSet positions() const {
    ChannelSet set;
    for (int c = 0; c < kChannels; ++c) {
      if (selects_[c] < kUnused) set.add(c);
    }
    return set;
  }
  /// The components that the given positions read.
  constexpr ChannelSet components(ChannelSet at = ChannelSet::all()) const {
    ChannelSet set;
    for (int c : positions() & at) set.add(selects_[c]);
    return set;
  }
  constexpr Swizzle restricted(ChannelSet keep) const {
    Swizzle result = *this;
    for (int c : ~keep) result.set(c, kUnused);
    return result;
  }

  /// The first select that is not unused, or -1.
  int firstComponent() const;
  /// The select that all used positions share, or -1.
  int replicatedComponent() const;
  /// Also true when nothing is read.
  bool isReplicated() const;
  /// Every used position reads its own component.
  bool isIdentity() const;
  /// Unused positions repeat the first used select.
  Swizzle filled() const;
  /// Unused positions take the other swizzle's selects.
  Swizzle filledFrom(Swizzle other) const;
  /// Filled so as to be replicated if possible, and otherwise as near the identity as possible.
  Swizzle normalised() const;

  std::string toString() const;
  constexpr bool operator==(const Swizzle&) const = default;

 private:
  static constexpr std::string_view kLetters = "xyzw_01";
  std::array<uint8_t, kChannels> selects_{kX, kY, kZ, kW};
};

/// The swizzle that reads through `outer` what was first read through `inner`. The searches of the optimiser compose
/// and compare swizzles millions of times in a long program, so these stay inline.
constexpr Swizzle ComposeSwizzle(Swizzle inner, Swizzle outer) {
  const auto select = [&](int c) { return outer[c] < Swizzle::kUnused ? inner[outer[c]] : outer[c]; };
  return {select(kX), select(kY), select(kZ), select(kW)};
}
/// The two agree wherever both are used.
bool SwizzlesCompatible(Swizzle a, Swizzle b);
/// `a` agrees with `b` wherever `b` is used.
constexpr bool SwizzleCovers(Swizzle a, Swizzle b) {
  for (int c = 0; c < kChannels; ++c) {
    if (b[c] != Swizzle::kUnused && b[c] != a[c]) return false;
  }
  return true;
}

enum class ChannelWrite : uint8_t { Result, Skip, Zero, One };

/// What an instruction puts into each channel of its destination.
class WriteMask {
 public:
  /// Writes every channel.
  constexpr WriteMask() = default;
  constexpr WriteMask(ChannelSet written) {
    for (int c : ~written) writes_[c] = ChannelWrite::Skip;
  }
  /// From the written channels: `WriteMask("xz")`.
  constexpr explicit WriteMask(std::string_view letters) : WriteMask(ChannelSet(letters)) {}
  static constexpr WriteMask all() { return {}; }
  static constexpr WriteMask none() { return ChannelSet(); }
  static constexpr WriteMask only(int channel) { return ChannelSet::only(channel); }

  constexpr ChannelWrite operator[](int channel) const { return writes_[channel]; }
  constexpr void set(int channel, ChannelWrite write) { writes_[channel] = write; }

  constexpr ChannelSet channelsWith(ChannelWrite write) const {
    ChannelSet set;
    for (int c = 0; c < kChannels; ++c) {
      if (writes_[c] == write) set.add(c);
    }
    return set;
  }
  /// The channels that change, by the result or by a constant.
  constexpr ChannelSet written() const { return ~channelsWith(ChannelWrite::Skip); }
  /// The channels that receive the operation's result.
  constexpr ChannelSet computed() const { return channelsWith(ChannelWrite::Result); }
  constexpr bool writes(int channel) const { return writes_[channel] != ChannelWrite::Skip; }
  constexpr bool hasConstants() const { return written() != computed(); }
  /// Fits one half of a unit that computes x, y, z apart from w.
  constexpr bool isXyzOrWOnly() const { return !computed().has(kW) || computed().count() == 1; }

  constexpr WriteMask restricted(ChannelSet keep) const {
    WriteMask result = *this;
    for (int c : ~keep) result.set(c, ChannelWrite::Skip);
    return result;
  }
  /// Whatever the other mask writes replaces what this one does there.
  constexpr WriteMask overlaid(WriteMask other) const {
    WriteMask result = *this;
    for (int c : other.written()) result.set(c, other[c]);
    return result;
  }
  /// These two leave constant channels as they are.
  constexpr WriteMask enabled(ChannelSet channels) const { return overlaid(channels - written()); }
  constexpr WriteMask disabled(ChannelSet channels) const { return restricted(~(channels & computed())); }

  std::string toString() const;
  constexpr bool operator==(const WriteMask&) const = default;

 private:
  std::array<ChannelWrite, kChannels> writes_{};
};

}  // namespace vek::sc
