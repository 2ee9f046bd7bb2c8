#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hw/adapter_record.h"
#include "hw/entries/draw_entries.h"
#include "hw/entries/program_entries.h"
#include "hw/entries/query_entries.h"
#include "hw/entries/render_state_entries.h"
#include "hw/entries/surface_entries.h"
#include "hw/entries/sync_entries.h"
#include "hw/entries/target_entries.h"
#include "hw/entries/texture_entries.h"
#include "hw/layer_caps.h"
#include "hw/override_block.h"

namespace vek::hw {

class HwLayerDevice;
struct HwStateLayer;

/// What a layer remembers of the registers that one render state has set.
class HwLayerContext {
 public:
  HwLayerContext(const HwLayerContext&) = delete;
  HwLayerContext& operator=(const HwLayerContext&) = delete;
  virtual ~HwLayerContext() = default;

  /// Null unless a buffer is attached; no entry that writes packets may be called then.
  CommandBuffer* commandBuffer = nullptr;
  /// The device whose layer made the context; the override shims find the entries they stand in for through it.
  const HwLayerDevice* layerDevice = nullptr;
  /// The copy of the layer that made the context. Its owner takes new settings on its own thread, so the block that
  /// this context's shims and groups read changes only between its own calls.
  const HwStateLayer* layer = nullptr;

  const OverrideBlock& overrideBlock() const;

 protected:
  HwLayerContext() = default;
};

/// The functions through which everything reaches one generation of GPU, for example
/// `layer.state.setCullMode(context, HwCullMode::Back)`.
struct HwLayerEntries {
  CoreEntries core;
  SyncEntries sync;
  PixelShaderEntries pixel;
  DrawEntries draw;
  SurfaceEntries surface;
  RenderStateEntries state;
  QueryEntries query;
  TextureEntries texture;
  VertexShaderEntries vertex;
  CounterEntries counters;
  TargetEntries target;
  Stage3Entries stage3;
};

/// The entries that one application of the settings gives, and the block whose words their shims read. Never
/// changed once published, so that a context may go on with one while another thread applies new settings.
struct HwOverrideSnapshot {
  OverrideBlock block;
  HwLayerEntries entries;
  uint32_t serial = 0;
};

/// What a layer keeps for one adapter. Its contexts keep it alive.
class HwLayerDevice : public std::enable_shared_from_this<HwLayerDevice> {
 public:
  HwLayerDevice(ChipFamily family, const DeviceAdapterRecord& adapter, const OverrideBlock& block)
      : family(family), adapter(adapter), overrides(block) {}
  virtual ~HwLayerDevice() = default;

  virtual std::unique_ptr<HwLayerContext> createContext() const = 0;

  /// The entries of the settings applied last; the serial grows with each application.
  std::shared_ptr<const HwOverrideSnapshot> overrideSnapshot() const {
    const std::lock_guard guard(snapshotLock_);
    return snapshot_;
  }
  uint32_t overrideSerial() const { return snapshotSerial_.load(std::memory_order_acquire); }
  /// Stamps `snapshot` with the next serial and makes it the one that contexts take.
  void publishOverrides(std::shared_ptr<HwOverrideSnapshot> snapshot);

  const ChipFamily family;
  const DeviceAdapterRecord adapter;
  /// The block the device was made with, which the installers read. Later settings reach contexts as snapshots.
  const OverrideBlock overrides;
  HwLayerEntries savedEntries;  ///< As the generation installed them, without override shims.

 private:
  mutable std::mutex snapshotLock_;
  std::shared_ptr<const HwOverrideSnapshot> snapshot_;
  std::atomic<uint32_t> snapshotSerial_ = 0;
};

/// A device's hardware layer. It is a value: each hardware context takes a copy.
struct HwStateLayer : HwLayerEntries {
  std::shared_ptr<HwLayerDevice> device;
  /// What the entries were taken from.
  std::shared_ptr<const HwOverrideSnapshot> overrides;

  /// The context reads its block through this copy, which must outlive it.
  std::unique_ptr<HwLayerContext> createLayerContext() const {
    auto context = device->createContext();
    context->layerDevice = device.get();
    context->layer = this;
    return context;
  }
  /// Takes the entries of settings applied since the copy was made or last brought up to date; false when there were
  /// none. Only the thread that uses the copy may call it.
  bool takeOverrideUpdates();
};

inline const OverrideBlock& HwLayerContext::overrideBlock() const { return layer->overrides->block; }

/// Fills `layer` and `caps` for an adapter. Returns a serial number, or 0 for an unknown family.
uint32_t CreateHwStateLayer(ChipFamily family, const DeviceAdapterRecord& adapter, bool linkedMode, HwStateLayer& layer,
                            HwLayerCaps& caps, const OverrideBlock& overrides);

/// Applies new settings to an installed layer. Copies that were taken earlier keep their entries until they take the
/// updates.
void UpdateHwLayerOverrides(HwStateLayer& layer, HwLayerCaps& caps, const OverrideBlock& overrides);

/// What a family can do with a format (`format_caps`); 0 for an unknown family.
uint32_t GetHwFormatCode(ChipFamily family, SurfaceFormat format);

}  // namespace vek::hw
