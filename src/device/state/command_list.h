#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "device/resource/hw_resource.h"
#include "device/state/draw.h"

namespace vek::device {

class HwRenderState;
struct StreamBinding;

/// The commands of one indexed draw, to be run again without being built again.
class CommandList {
 public:
  static constexpr size_t kMaxKeyBytes = 32;

  enum class Replay { Done, Mismatch, Moved };

  CommandList();
  ~CommandList();
  CommandList(const CommandList&) = delete;
  CommandList& operator=(const CommandList&) = delete;

  /// Draws, and keeps the commands. The key is the list of the vertex streams whose bindings are part of the draw.
  /// Null, with nothing drawn, when it is too long.
  static std::unique_ptr<CommandList> Record(HwContext& context, std::span<const uint8_t> key,
                                             hw::HwPrimitive primitive, const IndexRanges& ranges);

  /// The bytes that `commit` needs.
  uint32_t storageBytes() const { return capacity_ * sizeof(uint32_t); }
  /// Puts a copy into GPU memory, which replays then call; null goes back to copying the commands into the stream.
  void commit(HwContext& context, HwResource* resource, uint32_t offset);

  /// Draws only if the result is `Done`: the key must be the same, each of its streams bound where it was when the
  /// commands were kept, and no memory may have moved.
  Replay replay(HwContext& context, std::span<const uint8_t> key);

  void append(const HwContext& context, std::span<const uint32_t> words);

 private:
  std::vector<uint32_t> words_;
  uint32_t capacity_ = 0;
  std::vector<uint8_t> key_;
  /// Where the streams of the key pointed, which the commands point them at again.
  std::vector<StreamBinding> bindings_;
  hw::HwPrimitive primitive_{};
  uint32_t serial_ = 0;
  Ref<HwResource> resource_;
  uint32_t resourceOffset_ = 0;
};

/// Hands the commands written during the scope to the list that is being recorded on the state, if there is one.
class [[nodiscard]] RecordingScope {
 public:
  explicit RecordingScope(HwRenderState& state);
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;
  ~RecordingScope();

 private:
  HwRenderState& state_;
};

}  // namespace vek::device
