#include "base/stream_copy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vek {
namespace {

/// Below this a copy stays in the caches, where whoever reads it next finds it.
constexpr size_t kStreamingBytes = 256 * 1024;
constexpr size_t kLine = 64;

}  // namespace

void StreamCopy(void* to, const void* from, size_t bytes) {
  if (bytes < kStreamingBytes) {
    std::memcpy(to, from, bytes);
    return;
  }
  auto* out = static_cast<std::byte*>(to);
  const auto* in = static_cast<const std::byte*>(from);
  // Whole lines are written at aligned places, so each is sent to memory in one piece.
  const size_t head = (kLine - reinterpret_cast<uintptr_t>(out) % kLine) % kLine;
  std::memcpy(out, in, head);
  out += head;
  in += head;
  bytes -= head;
  for (; bytes >= kLine; bytes -= kLine, out += kLine, in += kLine) {
    for (size_t part = 0; part < kLine; part += sizeof(__m128i)) {
      const __m128i value = _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(in + part)));
      _mm_stream_si128(static_cast<__m128i*>(static_cast<void*>(out + part)), value);
    }
  }
  std::memcpy(out, in, bytes);
  // Streamed stores are weakly ordered: whoever is told of the copy after this sees all of it.
  _mm_sfence();
}

}  // namespace vek
