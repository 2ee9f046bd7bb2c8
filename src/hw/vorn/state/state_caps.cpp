/*
 * Reports the limits of a chip from its device description alone, without sending anything. The
 * choices rest on the wide trait, the family and the pixel unit class, while most other values are
 * the same for every chip. FillStateCaps assigns whole blocks at a time, so a change to a single
 * field has to come after the assignment of its block.
 */
#include "hw/chip/vorn/pixel_words.h"
#include "hw/chip/vorn/render_words.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {
namespace {

hw::PixelShaderCaps PixelCapsOf(const Device& device) {
  const ChipFamily family = device.family;
  // Tested before the family ranges, so a wide chip never reaches them.
  if (device.traits.wide) {
    // Two of the trait words still vary here: family 9 gets 1 and 1, family 11 gets 0 and 3, and
    // family 12 gets 1 and 3.
    return {.maxAluInstructions = 512,
            .maxTextureInstructions = 512,
            .maxInstructions = 1024,
            .maxTemporaries = 128,
            .maxConstants = 256,
            .maxIndirections = 128,
            .programClass = 3,
            .traits = {1, 0, 1, family == 11 ? 0u : 1u},
            .maxVaryings = 8,
            .colorVaryings = 2,
            .moreTraits = {0, family >= 11 ? 3u : 1u, 1, 1}};
  }
  // These families have the wide chips' instruction limits, but only the base unit's 32 constants
  // and 4 indirections.
  if (family >= 4 && family <= 8) {
    return {.maxAluInstructions = 512,
            .maxTextureInstructions = 512,
            .maxInstructions = 1024,
            .maxTemporaries = 64,
            .maxConstants = 32,
            .maxIndirections = 4,
            .programClass = 2,
            .traits = {1, 0, 1, 0},
            .maxVaryings = 8,
            .colorVaryings = 2,
            .moreTraits = {0, 1, 1, 1}};
  }
  // The base unit's addresses reach 32 temporaries, also on the family that compiles for the extended class.
  return {.maxAluInstructions = 64,
          .maxTextureInstructions = 32,
          .maxInstructions = 96,
          .maxTemporaries = 32,
          .maxConstants = 32,
          .maxIndirections = 4,
          .programClass = family == 14 ? 2u : 1u,
          .traits = {1, 0, family == 14 ? 1u : 0u, 0},
          .maxVaryings = 8,
          .colorVaryings = 2,
          .moreTraits = {0, 1, 1, 1}};
}

}  // namespace

/// The blocks of the target, program, vertex-fetch, render-state and texture entries, before the families' own
/// changes are made to them.
void FillStateCaps(const Device& device, hw::HwLayerCaps& caps) {
  const bool wide = device.traits.wide;
  caps.target = {.maxColorTargets = 4, .maxDrawableCopies = device.family <= 8 ? 1u : 2u};
  caps.pixel = PixelCapsOf(device);
  caps.generatesPatternCoordinates = true;
  caps.expandsPoints = true;
  caps.fixedPointTargetsUnsigned = true;
  // Below the unified class the pixel unit computes in 24-bit floats.
  caps.pixelMantissaBits = PixelUnitClassOf(device.family) == PixelUnitClass::Unified ? 23 : 16;
  // Only the unified class's pixel unit reads its operands across the quad.
  caps.fragmentDerivatives = PixelUnitClassOf(device.family) == PixelUnitClass::Unified;
  caps.mapsDepthSamples = true;
  // The stream's stride field has seven bits.
  caps.maxFetchStride = 127;
  // The scissor's corners have twelve bits each.
  caps.maxTargetSide = 4096;
  // Reading the field out of a word of all ones gives its largest value, so the limit follows the
  // field's width.
  caps.maxColorTargetPitch = reg::target_pitch::ColorPitch::get(~0u);
  caps.maxDepthTargetPitch = reg::target_pitch::kMaxDepthPitch;
  // The limits match what the draw entries accept: a fetch description with more than 16 entries
  // in a run is refused, and so is a draw without indices of more than 0xFFFF vertices.
  caps.draw = {.maxAttributes = 16,
               .maxStreams = 16,
               .dataTypes = 0x7FF,
               .maxVertices = 0xFFFF,
               .maxIndices8 = 0,
               .maxIndices16 = 0x8000,
               .maxIndices32 = 0x4000,
               .indexWidths = 6,
               .fetchAlignment = 4};
  // The index range register holds 24 bits.
  caps.largestIndex = 0xFFFFFF;
  // Must follow the assignment above, which would undo it. Only the 16-bit limit really changes,
  // from 0x8000 to 0xFFFF, the most that one draw packet counts.
  if (wide) caps.draw.maxIndices8 = 0, caps.draw.maxIndices16 = 0xFFFF, caps.draw.maxIndices32 = 0x4000;
  // Six samples fit the six bits that the sample mask has for each pixel. On a grid of 12 a
  // position of 1.0 becomes 12, which still fits the four bits of a coordinate.
  caps.state = {.sampleCounts = 15,
                .subpixelBits = 4,
                .maxSamples = 6,
                .earlyDepthControl = 1,
                .occlusionCounterBits = 8,
                .sampleGrid = 12,
                .clipping = 1,
                .maxPointSize = 8191.0f,
                .maxLineWidth = 8192.0f,
                .maxViewportWidth = 2048,
                .maxViewportHeight = 2048,
                .adaptiveGuardBand = 1,
                .guardBandNegative = wide ? 3000.0f : 1440.0f,
                .guardBandPositive = wide ? 6000.0f : 4021.0f};
  // The bias limits are those of a signed ten-bit number in steps of 1/32: -512/32 is -16 and
  // 511/32 is 15.96875.
  caps.texture = {.maxUnits = 16,
                  .maxWidth = 2048,
                  .maxHeight = 2048,
                  .maxDepth = 2048,
                  .maxBufferElements = 0x10000,
                  .slotMaps = 1,
                  .maxAnisotropy = 16.0f,
                  .minLodBias = -16.0f,
                  .maxLodBias = 15.96875f};
  // Nothing here depends on the device.
  caps.vertex = {.maxTextureCoordinates = 8,
                 .maxInstructions = 256,
                 .maxTemporaries = 32,
                 .maxConstants = 256,
                 .needsConstantRange = 1,
                 .maxAddressRegisters = 1,
                 .sharedConstants = 1,
                 .programClass = 1,
                 .programmable = 1,
                 .hardwareVertices = 1,
                 .bypass = 1};
}

}  // namespace vek::vorn
