#include "trace/servers/logger_tables.h"

namespace vek::trace {
namespace {

constexpr std::string_view kConfigItemNames[kConfigItemCount] = {
    "SuppressLog",
    "MaxLogFrame",
    "MinLogFrame",
    "MaxBaseLogFileSize",
    "MaxVBLogFileSize",
    "MaxIBLogFileSize",
    "MaxSurfLogFileSize",
    "MaxVolLogFileSize",
    "MaxTexLogFileSize",
    "MaxVolTexLogFileSize",
    "StatsDisableShaderFileOutput",
    "StatsPerFramePShader",
    "StatsShaderVDeclGroup",
    "BurstOnPixelStateChange",
    "BurstOnVertexStateChange",
    "SkipFrameMode",
    "SkipFrameSampleRate",
    "DrawFrameSampleRate",
    "ForceFixedFrameRate",
    "SkipClear",
    "ClipScreenMode",
    "ClipScreenLeft",
    "ClipScreenRight",
    "ClipScreenTop",
    "ClipScreenBottom",
    "FrameRateMode",
    "FrameRateStartFrame",
    "FrameRateStopFrame",
    "FrameRateSaveOldCSV",
    "FrameRateFileAppendMode",
    "FrameRateFileBufSize",
    "ForceManagedPoolVB",
    "ForceManagedPoolIB",
    "ForceDefaultPoolVB",
    "ForceDefaultPoolIB",
    "OverwriteGAIDriverVersionLow",
    "OverwriteGAIDriverVersionHigh",
    "OverwriteGAIVendorId",
    "OverwriteGAIDeviceId",
    "OverwriteGAISubSysId",
    "OverwriteGAIRevision",
    "OverwriteGAIWHQLLevel",
    "EnableKeyBoardControl",
    "ForceImmediateFlushOfLockedData",
    "EnableTwoSidedStencilNoCullFilter",
    "DisableThreadLocking",
    "PixelBurstSampleRate",
    "DumpPixelBurstData",
    "DumpPrimBurstData",
    "FilterPixelShaderMode",
    "FilteredPixelShaderID",
    "ForceZEnable",
    "ForceZWriteEnable",
    "NA ForceZFunc",
    "ForceCullMode",
    "ForceFillMode",
    "ForceAlphaBlendEnable",
    "NA ForceAlphaBlendSrcBlend",
    "NA ForceAlphaBlendDstBlend",
    "NA ForceColorWriteEnable",
    "ForceAlphaTestEnable",
    "NA ForceAlphaFunc",
    "NA ForceStencilEnable",
    "NA ForceStencilFail",
    "NA ForceStencilZFail",
    "NA ForceStencilPass",
    "NA ForceStencilFunc",
    "NA ForceTwoSidedStencilEnable",
    "NA ForceCCWStencilFail",
    "NA ForceCCWStencilZFail",
    "NA ForceCCWStencilPass",
    "NA ForceCCWStencilFunc",
    "ForceMagFilter",
    "ForceMinFilter",
    "ForceMipFilter",
    "ForceClearTargetValue",
    "ForceClearStencilValue",
    "ForceClearZBufferValue",
    "ClearTargetValue",
    "ClearStencilValue",
    "ClearZBufferValue",
    "ZentuVisualConfirm",
    "Force2X2Texture",
    "ForceSimplePSH",
    "SkipDraw",
    "ForceZEnableRT",
    "ForceZWriteEnableRT",
    "ForceCullModeRT",
    "ForceFillModeRT",
    "ForceAlphaBlendEnableRT",
    "ForceAlphaTestEnableRT",
    "ForceMagFilterRT",
    "ForceMinFilterRT",
    "ForceMipFilterRT",
    "ForceClearTargetValueRT",
    "ForceClearStencilValueRT",
    "ForceClearZBufferValueRT",
    "ClearTargetValueRT",
    "ClearStencilValueRT",
    "ClearZBufferValueRT",
    "Force2X2TextureRT",
    "ForceSimplePSHRT",
    "OverwriteGAIDriverStr",
    "OverwriteGAIDescriptionStr",
    "OverwriteGAIDeviceIdentifierStr",
    "OverwriteGAIDeviceNameStr",
    "OverwriteCDBehaviorFlagsStr",
    "OverwriteCDDeviceTypeStr",
};

struct ItemRange {
  uint32_t first;
  uint32_t last;
  uint32_t type;
};

/// Every item outside these is a number.
constexpr ItemRange kItemTypes[] = {
    {0, 0, 0},   {10, 14, 0},   {31, 34, 0},   {42, 45, 0}, {47, 48, 0},
    {81, 84, 0}, {100, 101, 0}, {102, 107, 4}, {80, 80, 5}, {99, 99, 5},
};

}  // namespace

uint32_t ConfigItemType(uint32_t item) {
  if (item >= kConfigItemCount) return 0;
  for (const auto& [first, last, type] : kItemTypes)
    if (item >= first && item <= last) return type;
  return 2;
}

std::string_view ConfigItemName(uint32_t item) { return item < kConfigItemCount ? kConfigItemNames[item] : ""; }

}  // namespace vek::trace
