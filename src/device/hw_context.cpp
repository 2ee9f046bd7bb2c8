// The life of a context and what it binds. Flushing and waiting are in submit/context_flush.cpp.
#include "device/hw_context.h"

#include <algorithm>

#include "device/program/program_code_area.h"
#include "device/program/software_vertex_path.h"
#include "device/query/cross_gpu_signal.h"
#include "device/query/hw_query.h"
#include "device/resource/upload_ring.h"
#include "device/state/render_state.h"
#include "platform/processor.h"

namespace vek::device {

using hw::HwRect;

namespace {

/// The lower bit of `sync_flags::kColorTargets`.
constexpr uint32_t kFirstColorTarget = 0x1;

}  // namespace

std::unique_ptr<HwContext> HwContext::Create(HwDevice& device, const void* configHandle) {
  auto kernelContext = KernelContextRecord::Create(*device.kernelDevice, configHandle == nullptr);
  if (!kernelContext) return nullptr;
  std::unique_ptr<HwContext> context(new HwContext(device, configHandle, std::move(kernelContext)));
  return context->initialize() ? std::move(context) : nullptr;
}

HwContext::HwContext(HwDevice& device, const void* configHandle, std::unique_ptr<KernelContextRecord> kernelContext)
    : device_(device),
      layer_(device.layerRecord),
      configHandle_(configHandle),
      kernelContext_(std::move(kernelContext)),
      ownLayerContext_(layer_.createLayerContext()),
      uploadRing_(std::make_unique<UploadRing>()) {
  programWindow(HwStage::Vertex) = ProgramWindow({caps().vertex.maxInstructions, 0});
  programWindow(HwStage::Fragment) =
      ProgramWindow({caps().pixel.maxAluInstructions, caps().pixel.maxTextureInstructions});
}

bool HwContext::initialize() {
  // Bound to no window from the start, so that what is drawn before the first drawable is not thrown away.
  kernel().bindWindow(configHandle_, nullptr);
  // The stream goes to every GPU that the board has, and its packets choose among them; a board of one that stands in
  // for two keeps it on its own.
  if (device_.adapterInfo.kernel.gpuCount > 1) kernel().setSubmitParameter(kAllGpusMask);
  if (device_.syncArea) secondaryObject_ = device_.kernel().createSecondaryContext(1);
  gpuCount_ = kernel().getActiveGpuMasks(gpuMasks_);

  if (const hw::SyncCaps& sync = caps().sync; sync.contextMemoryBytes != 0) {
    // Linked GPUs each need a copy of their own, which only video memory gives them.
    constexpr Placement kPlacements[] = {Placement::HiddenVideo, Placement::VisibleVideo, Placement::System};
    contextMemory_ =
        kernelContext_->allocate({.size = sync.contextMemoryBytes,
                                  .alignment = sync.contextMemoryAlignment,
                                  .placements = std::span(kPlacements).first(device_.gpuCount() > 1 ? 2 : 3)});
    // A Yolt stream cannot order its copies without it.
    if (!contextMemory_ && IsYoltFamily(chipFamily())) return false;
  }

  beginStreams();
  attachToStreams(nullptr, true);
  setAutoFlush(true);
  chooseVertexPath();
  // Programs that are first built once the application has filled memory still find room for their code.
  if (KeepsCodeInGpuMemory(caps())) device_.codeArea().reserve(*this);
  // A chip with no vertex unit draws nothing but what the processor's path places.
  return softVapPipeline_ || caps().vertex.hardwareVertices;
}

HwContext::~HwContext() {
  VEK_ASSERT(!boundState_);
  kernelContext_->markActive();
  softVapPipeline_.reset();
  activePerfMonitor.reset();
  gpuWaits.reset();
  observer = nullptr;
  if (attached_) flush();
}

void HwContext::chooseVertexPath() {
  const config::DeviceOptionRecord& options = device_.options;
  const bool hasSse2 = platform::Processor().features.any(platform::ProcessorFeature::Sse2);
  const bool always = !caps().vertex.hardwareVertices || options.softVap;
  const bool onDemand = options.softVapPunt && hasSse2;

  pathFlags.set(VertexPath::OfflineCompile, options.svpOfflineCompile);
  pathFlags.set(VertexPath::PortableClipper, !options.svpClipRoutines);
  pathFlags.set(VertexPath::PassThroughProgram, !caps().vertex.bypass);
  // The path reads how it is to be used while it sets itself up.
  constexpr Flags<VertexPath> kChosen = VertexPath::Software | VertexPath::AlwaysSoftware | VertexPath::SystemBuffers |
                                        VertexPath::LoadBalanced | VertexPath::LateSoftwareTwins;
  pathFlags.set(VertexPath::Software | VertexPath::AlwaysSoftware, always);
  // A draw that the path gives up goes to the GPU's vertex stage, which reads no buffer of the process's heap.
  pathFlags.set(VertexPath::SystemBuffers, always && !caps().vertex.hardwareVertices);
  pathFlags.set(VertexPath::LoadBalanced, !always && options.loadBalance && hasSse2);
  pathFlags.set(VertexPath::LateSoftwareTwins, !always && onDemand && !options.loadBalance);
  if (always || onDemand || options.loadBalance) softVapPipeline_ = CreateSoftwareVertexPath(*this);
  if (!softVapPipeline_) pathFlags.clear(kChosen);
}

void HwContext::setVertexPathMode(uint32_t mode) {
  constexpr uint32_t kSetsViewportBit = 1u << 31;
  constexpr uint32_t kViewportBit = 1u << 30;
  if (mode & kSetsViewportBit) {
    pathFlags.set(VertexPath::FullViewport, mode & kViewportBit);
    mode &= kViewportBit - 1;
  }
  HwRenderState& bound = state();
  vertexPathMode_ = bound.values_.vertexPathMode = mode;

  const bool software = wantsSoftwareVertices();
  if (software == pathFlags.any(VertexPath::Software)) return;
  pathFlags.set(VertexPath::Software, software);
  bound.validation_.softwareVertexPath = software;
  bound.markDirty(HwDirty::FetchProgram | HwDirty::VertexProgram | HwDirty::Streams);
  bound.vertexPathChanged();
  layer_.vertex.setBypassBit(layerContext(), software);
}

bool HwContext::wantsSoftwareVertices() const {
  return softVapPipeline_ && (pathFlags.any(VertexPath::AlwaysSoftware) || vertexPathMode_ != 0);
}

bool HwContext::usesRegisterShadow() const {
  return device_.options.stateShadow && device_.gpuCount() == 1 && caps().registerShadow;
}

void HwContext::bindRenderState(HwRenderState* state) {
  kernelContext_->markActive();
  if (state == boundState_) return;
  // The switch cannot flush half-way, so all that it writes has to fit.
  if (mainBuffer_.dwordsLeft() < hw::CommandBuffer::kHeadRoomDwords) flush();

  setAutoFlush(false);
  detachFromStreams();
  attachToStreams(std::exchange(boundState_, state), false);
  setAutoFlush(true);
}

void HwContext::attachToStreams(HwRenderState* previous, bool newStream) {
  const hw::FlushCallback selfFlush{[](void* self) { static_cast<HwContext*>(self)->flush(); }, this};
  const hw::SurfaceAddressRef syncBlock =
      contextMemory_ ? contextMemory_->description().address().at(contextMemoryOffset_) : hw::SurfaceAddressRef();

  attached_ = boundState_ ? boundState_->layerContext_.get() : ownLayerContext_.get();
  if (boundState_) boundState_->prepareRegisterShadow();
  layer_.sync.attachCommandBuffer(*attached_, mainBuffer_, selfFlush, syncBlock);
  if (secondaryObject_) layer_.sync.attachDmaCommandBuffer(*attached_, dmaBuffer_, selfFlush, &dmaFenceCounter_);
  if (contextMemory_ && !std::exchange(contextMemoryInitialized_, true)) layer_.sync.initSyncBlock(*attached_);
  if (!boundState_) return;

  vertexPathMode_ = boundState_->values().vertexPathMode;
  pathFlags.set(VertexPath::Software, wantsSoftwareVertices());
  boundState_->prepareAttached(previous, newStream);
}

void HwContext::detachFromStreams() {
  if (boundState_) boundState_->prepareDetached();
  contextMemoryOffset_ = layer_.sync.detachCommandBuffer(*attached_);
  if (secondaryObject_) layer_.sync.detachDmaCommandBuffer(*attached_);
}

bool HwContext::attachDrawable(HWND window) {
  flush();
  if (!kernel().bindWindow(configHandle_, window)) return false;

  const HwRect rect = kernel().getWindowRect().value_or(HwRect());
  if (window != currentDrawable_) {
    if (!currentDrawable_) flushStatus.clear(FlushStatus::DrawableLost);
    flushStatus.set(FlushStatus::DrawableChanged);
  } else if (rect != drawableRect_) {
    flushStatus.set(FlushStatus::DrawableMoved);
  }
  currentDrawable_ = window;
  drawableRect_ = rect;
  return true;
}

bool HwContext::setDrawable(const void* configHandle, HWND window) {
  const void* previous = std::exchange(configHandle_, configHandle);
  if (attachDrawable(window)) return true;
  configHandle_ = previous;
  return false;
}

void HwContext::setTargetTraits(const TargetTraits& traits) {
  if (traits == targetTraits_) return;
  // Only work recorded for the old target needs a stream of its own. The state sent since the last flush goes on
  // with the draws that follow, so that a present's copy, or the frame after it, starts no stream that draws nothing.
  if (!holdsNothingForItsTarget()) flush();
  targetTraits_ = traits;
}

GpuAllocation HwContext::allocateWithRetry(MemoryRequest request) {
  const auto isVideo = [](Placement placement) { return placement <= Placement::VisibleVideo; };
  const std::span<const Placement> all = request.placements;
  const auto otherKind =
      std::find_if(all.begin(), all.end(), [&](Placement p) { return isVideo(p) != isVideo(all[0]); });
  request.placements = {all.begin(), otherKind};

  kernelContext_->markActive();
  if (GpuAllocation allocation = kernelContext_->allocate(request)) return allocation;
  finish();
  request.placements = all;
  if (GpuAllocation allocation = kernelContext_->allocate(request)) return allocation;
  return RetryAfterWaitingContexts(*this, [&] { return kernelContext_->allocate(request); });
}

MappedMemory HwContext::allocateMapped(hw::MemoryNeed need, std::span<const Placement> placements) {
  return kernelContext_->mapWhole(allocateWithRetry({.size = need.size,
                                                     .alignment = need.alignment,
                                                     .placements = placements,
                                                     .accountingType = AccountingType::Staging}));
}

void HwContext::flushCachesForPresent() {
  emitCacheFlushSync(hw::sync_flags::kAfterRendering);
  emitCacheFlushSync(hw::sync_flags::kFlipPending | hw::sync_flags::kWaitIdle | kFirstColorTarget);
}

void HwContext::presentRect(const HwRect& area) {
  layer_.sync.emitScanWindow(layerContext(), area, gpuMasks_[0]);
  emitCacheFlushSync(hw::sync_flags::kAfterRendering);
  emitCacheFlushSync(hw::sync_flags::kDisplayBlank | hw::sync_flags::kWaitIdle | kFirstColorTarget);
}

uint32_t HwContext::setDeviceMask(uint32_t gpuMask) {
  if (boundState_) boundState_->values_.deviceMask = gpuMask;
  return layer_.sync.setDeviceMask(layerContext(), gpuMask);
}

uint32_t HwContext::deviceMask() {
  const uint32_t mask = layer_.sync.setDeviceMask(layerContext(), kAllGpusMask);
  layer_.sync.setDeviceMask(layerContext(), mask);
  return mask;
}

}  // namespace vek::device
