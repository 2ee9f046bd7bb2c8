#pragma once

#include <cstdint>
#include <memory>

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

namespace vek {

class HwLayerDevice;

/// What a layer remembers of the registers that one render state has set.
class HwLayerContext {
 public:
  HwLayerContext(const HwLayerContext&) = delete;
  HwLayerContext& operator=(const HwLayerContext&) = delete;
  virtual ~HwLayerContext() = default;

  /// Null unless a buffer is attached; no entry that writes packets may be called then.
  CommandBuffer* commandBuffer = nullptr;
  /// The device whose layer made the context; the override shims find their block and entries through it.
  const HwLayerDevice* layerDevice = nullptr;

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

/// What a layer keeps for one adapter. Its contexts keep it alive.
class HwLayerDevice : public std::enable_shared_from_this<HwLayerDevice> {
 public:
  HwLayerDevice(ChipFamily family, const DeviceAdapterRecord& adapter, const OverrideBlock& block)
      : family(family), adapter(adapter), overrides(block) {}
  virtual ~HwLayerDevice() = default;

  virtual std::unique_ptr<HwLayerContext> createContext() const = 0;

  const ChipFamily family;
  const DeviceAdapterRecord adapter;
  OverrideBlock overrides;
  HwLayerEntries savedEntries;  ///< As the generation installed them, without override shims.
};

/// A device's hardware layer. It is a value: each hardware context takes a copy.
struct HwStateLayer : HwLayerEntries {
  std::shared_ptr<HwLayerDevice> device;

  std::unique_ptr<HwLayerContext> createLayerContext() const {
    auto context = device->createContext();
    context->layerDevice = device.get();
    return context;
  }
};

/// Fills `layer` and `caps` for an adapter. Returns a serial number, or 0 for an unknown family.
uint32_t CreateHwStateLayer(ChipFamily family, const DeviceAdapterRecord& adapter, bool linkedMode, HwStateLayer& layer,
                            HwLayerCaps& caps, const OverrideBlock& overrides);

/// Applies new settings to an installed layer. Copies that were taken earlier keep their entries.
void UpdateHwLayerOverrides(HwStateLayer& layer, HwLayerCaps& caps, const OverrideBlock& overrides);

/// What a family can do with a format (`format_caps`); 0 for an unknown family.
uint32_t GetHwFormatCode(ChipFamily family, SurfaceFormat format);

}  // namespace vek
