#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "device/resource/hw_resource.h"
#include "hw/entries/target_entries.h"

namespace vek::hw {
struct HwLayerCaps;
}

namespace vek::device {

/// A surface with its companions: tiles and fragments for colour, tiles and hierarchical depth for depth.
struct TargetAttachment {
  Ref<HwResource> surface;
  Ref<HwResource> firstCompanion;
  Ref<HwResource> secondCompanion;

  bool operator==(const TargetAttachment&) const = default;
};

/// Every surface and companion has a number; those of colour target i are i more than those of target 0.
namespace attachment_index {
inline constexpr uint32_t kColor = 0;
inline constexpr uint32_t kDepth = 8;
inline constexpr uint32_t kDepthFirstCompanion = 9;
inline constexpr uint32_t kDepthSecondCompanion = 10;
inline constexpr uint32_t kColorFirstCompanion = 11;
inline constexpr uint32_t kAuxiliary = 19;
inline constexpr uint32_t kAuxiliaryFirstCompanion = 20;
inline constexpr uint32_t kColorSecondCompanion = 21;
inline constexpr uint32_t kAuxiliarySecondCompanion = 29;
inline constexpr uint32_t kCount = 30;
}  // namespace attachment_index

/// Modes in which draws do something else than render; `TargetEntries` says what.
enum class TargetProperty : uint32_t {
  DepthCopy = 0,
  MultiWrite = 1,
  SizeWrite = 2,
  DepthExpand = 4,
  DepthClear = 5,
  ColorResolve = 6,
  ColorExpand = 7,
  FragmentExpand = 8,
  SpecialModeD = 9,
  DepthCompression = 10,
  DepthTileMask = 11,
  DepthOverride = 12,
};

/// For each output of the fragment program, the number of its colour target plus 1, or 0 for none.
using DrawBufferMap = std::array<uint8_t, hw::kMaxColorTargets>;

/// The targets that draws write to. Changes only take effect when it is next emitted. Made with `MakeRef`.
class HwFramebuffer final : public RefCounted {
 public:
  /// Without attachments or draw buffers.
  explicit HwFramebuffer(HwContext& context);

  void setColorAttachment(HwContext& context, uint32_t target, TargetAttachment attachment);
  void setDepthStencil(HwContext& context, TargetAttachment attachment);
  /// The destination of a resolve or of a depth copy.
  void setAuxiliaryTarget(HwContext& context, TargetAttachment attachment);
  /// By `attachment_index`. False, or null, for an index that does not exist.
  bool setAttachment(HwContext& context, uint32_t index, HwResource* resource);
  HwResource* getAttachment(uint32_t index) const;
  void detachAll(HwContext& context);

  const TargetAttachment& color(uint32_t target) const { return color_[target]; }
  const TargetAttachment& depthStencil() const { return depth_; }
  const TargetAttachment& auxiliary() const { return auxiliary_; }
  bool hasDepth() const { return depth_.surface != nullptr; }
  bool hasStencil() const { return hasStencil_; }

  /// If one entry names a target without a surface, no colour is written at all.
  void setDrawBuffers(HwContext& context, const DrawBufferMap& map);
  const DrawBufferMap& drawBuffers() const { return drawBuffers_; }

  void setTargetProperty(HwContext& context, TargetProperty property, uint32_t value);
  uint32_t targetProperty(TargetProperty property) const { return properties_[static_cast<size_t>(property)]; }

  /// The surface that stands for the size, orientation and GPU count of all: the first draw buffer's, else the
  /// auxiliary one during a depth copy, else the depth surface, else an empty one.
  const HwResource& getReferenceSurface() const;

  // For the validation and the queries.
  /// `singleMode` is for a fragment program that writes memory.
  void emit(HwContext& context, bool singleMode);
  std::span<hw::TargetBlockSet> blockSets() { return std::span(blockSets_).first(recordCount_); }
  /// Changes with every change of the framebuffer.
  uint64_t serial() const { return serial_; }
  /// Moves the command stamps of every surface and companion that a draw may write.
  void noteDrawnInto() const;

 private:
  static constexpr size_t kPropertyCount = 13;

  ~HwFramebuffer() override = default;
  void changed(HwContext& context);
  void listDrawnInto();
  const TargetAttachment* primaryColor() const;
  const Ref<HwResource>* slotOf(uint32_t index) const;
  void ensureGpuRecords(HwContext& context);
  void buildColorPart(HwContext& context, uint32_t gpu, bool singleMode);
  void buildTargetRecord(HwContext& context, uint32_t gpu, bool singleMode);
  void applyProperty(HwContext& context, uint32_t gpu, TargetProperty property);

  std::array<TargetAttachment, hw::kMaxColorTargets> color_;
  TargetAttachment depth_;
  TargetAttachment auxiliary_;
  DrawBufferMap drawBuffers_{};
  std::array<uint32_t, kPropertyCount> properties_{};
  uint32_t propertiesSet_ = 0;
  bool hasStencil_ = false;
  uint64_t serial_;
  uint32_t recordCount_ = 0;
  std::vector<hw::TargetSetRecord> targetRecords_;
  std::vector<hw::TargetBlockSet> blockSets_;
  /// Every surface and companion attached, held by the slots above.
  std::vector<HwResource*> drawnInto_;
  static constexpr uint64_t kNotStamped = ~uint64_t{0};
  /// `HwResource::CommandStampsTakenDown` when a draw last moved the stamps of `drawnInto_`.
  mutable std::atomic<uint64_t> stampedAtTakenDown_ = kNotStamped;
};

/// How far one unit of polygon offset moves a face that the GPU draws into `framebuffer`: a power of two that the chip
/// takes by the depth buffer's size, coarser than the buffer's own step.
double PolygonOffsetUnit(const hw::HwLayerCaps& caps, const HwFramebuffer* framebuffer);

}  // namespace vek::device
