/*
 * Packs the constants of a stage into four-component registers and hands back operands whose
 * swizzles pick the components out. Zero, and 1.0 among floats, take no register, as a swizzle can
 * supply them. Registers are only added or filled up, so operands given out earlier stay valid
 * until `define` declares the contents.
 */
#include "glsl/codegen/literal_pool.h"

#include <algorithm>
#include <bit>
#include <set>

namespace vek::glsl {

size_t LiteralPool::File::place(const std::vector<uint32_t>& values) {
  if (const auto found = holders.find(values); found != holders.end()) return found->second;

  // Only the last register is still filled. With {a, b, c} in it, {c, d} adds just d, and a
  // following {e} opens a new one.
  const auto isMissing = [this](uint32_t value) { return std::ranges::count(registers.back(), value) == 0; };
  if (registers.empty() || registers.back().size() + std::ranges::count_if(values, isMissing) > 4)
    registers.emplace_back();
  const size_t number = registers.size() - 1;
  for (const uint32_t value : values) {
    if (isMissing(value)) registers.back().push_back(value);
    holders.try_emplace({value}, number);
  }
  return holders[values] = number;
}

il::Source LiteralPool::operand(il::RegisterType type, std::span<const uint32_t> bits) {
  const bool floats = type == il::RegisterType::ConstFloat;
  const auto isSelector = [floats](uint32_t value) {
    return value == 0 || (floats && value == std::bit_cast<uint32_t>(1.0f));
  };
  // Sorted and without duplicates, so that (2.0, 3.0) and (3.0, 2.0) share one entry in `holders`.
  std::set<uint32_t> stored(bits.begin(), bits.end());
  std::erase_if(stored, isSelector);

  File& file = floats ? floats_ : literals_;
  il::Source source = il::kZero;
  if (!stored.empty()) source.reg = {type, static_cast<int32_t>(file.place({stored.begin(), stored.end()}))};
  for (size_t c = 0; c < 4; ++c) {
    // Fewer than four components repeat the last one, so a scalar reads the same in all four.
    const uint32_t value = bits[std::min(c, bits.size() - 1)];
    if (isSelector(value)) {
      source.swizzle[c] = value == 0 ? il::Select::Zero : il::Select::One;
    } else {
      const std::vector<uint32_t>& held = file.registers[source.reg.number];
      source.swizzle[c] = static_cast<il::Select>(std::ranges::find(held, value) - held.begin());
    }
  }
  return source;
}

void LiteralPool::define(il::Builder& out, int firstFloatRegister) const {
  const auto defineFile = [&out](const File& file, il::Register reg) {
    for (const std::vector<uint32_t>& values : file.registers) {
      std::array<uint32_t, 4> bits{};
      std::ranges::copy(values, bits.begin());
      out.defineBits(reg, bits);
      ++reg.number;
    }
  };
  defineFile(floats_, il::Constant(firstFloatRegister));
  defineFile(literals_, {il::RegisterType::Literal});
}

}  // namespace vek::glsl
