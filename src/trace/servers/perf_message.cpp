#include "trace/servers/perf_message.h"

#include <algorithm>
#include <cstring>

namespace vek::trace {
namespace {

constexpr char kMagic[8] = "xjMess";
constexpr size_t kNameOffset = 8;
constexpr size_t kFirstFieldOffset = PerfMessageHeader::kSizeFieldOffset;

void Store32(std::span<std::byte> out, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[offset + i] = std::byte(value >> (8 * i));
}

uint32_t Load32(std::span<const std::byte> in, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= std::to_integer<uint32_t>(in[offset + i]) << (8 * i);
  return value;
}

size_t FieldsIn(size_t length) { return std::min<size_t>((length - kFirstFieldOffset) / 4, 6); }

}  // namespace

PerfMessageHeader PerfMessageHeader::Named(std::string_view name, uint32_t code) {
  PerfMessageHeader header;
  std::copy_n(name.begin(), std::min(name.size(), kNameLength), header.name.begin());
  header.code = code;
  return header;
}

void EncodeHeader(const PerfMessageHeader& header, std::span<std::byte> out) {
  std::fill(out.begin(), out.end(), std::byte{0});
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  std::memcpy(out.data() + kNameOffset, header.name.data(), header.name.size());
  Store32(out, PerfMessageHeader::kCodeOffset, header.code);
  for (size_t i = 0; i < FieldsIn(out.size()); ++i) Store32(out, kFirstFieldOffset + 4 * i, header.fields[i]);
}

PerfMessageHeader DecodeHeader(std::span<const std::byte> in) {
  PerfMessageHeader header;
  std::memcpy(header.name.data(), in.data() + kNameOffset, header.name.size());
  header.code = Load32(in, PerfMessageHeader::kCodeOffset);
  for (size_t i = 0; i < FieldsIn(in.size()); ++i) header.fields[i] = Load32(in, kFirstFieldOffset + 4 * i);
  return header;
}

}  // namespace vek::trace
