/*
 * Keeps one constant row per surface format and hands out a row by the format's number. The
 * numeric value of a `SurfaceFormat` is the row index, so a lookup is a bounds check and an array
 * access, with no search. The table is built at compile time and never changes, which lets callers
 * on different threads read it without locking or set-up. Row order is therefore part of the
 * contract with the enum in the header.
 */
#include "hw/chip/surface_format.h"

#include <iterator>

#include "base/assert.h"

namespace vek {
namespace {

// Rows follow the enum's numbers: row 41 must describe `Rgba8`, so a new format goes at the same
// place in both lists. Component slots run red, green, blue, alpha whatever the bit order. In
// B5_G6_R5, `{5, 11}` comes first because red fills bits 11 to 15, while blue, third, starts at
// bit 0. One-channel formats use the first slot, even for alpha, and depth comes before stencil.
// Padding has no slot, so BGRX8 lists 24 of its 32 bits. Compressed rows leave the components
// empty, spell out `false` to reach the block size, and need 64 or 128 bits, since
// `BlockCarrierFormat` treats anything but 64 as 128.
constexpr SurfaceFormatInfo kFormats[] = {
    {"CM_SURF_FMT_LUMINANCE8", 8, {{8, 0}}},
    {"CM_SURF_FMT_LUMINANCE16", 16, {{16, 0}}},
    {"CM_SURF_FMT_LUMINANCE16F", 16, {{16, 0}}, true},
    {"CM_SURF_FMT_LUMINANCE32F", 32, {{32, 0}}, true},
    {"CM_SURF_FMT_INTENSITY8", 8, {{8, 0}}},
    {"CM_SURF_FMT_INTENSITY16", 16, {{16, 0}}},
    {"CM_SURF_FMT_INTENSITY16F", 16, {{16, 0}}, true},
    {"CM_SURF_FMT_INTENSITY32F", 32, {{32, 0}}, true},
    {"CM_SURF_FMT_ALPHA8", 8, {{8, 0}}},
    {"CM_SURF_FMT_ALPHA16", 16, {{16, 0}}},
    {"CM_SURF_FMT_ALPHA16F", 16, {{16, 0}}},
    {"CM_SURF_FMT_ALPHA32F", 32, {{32, 0}}},
    {"CM_SURF_FMT_LUMINANCE8_ALPHA8", 16, {{8, 0}, {8, 8}}},
    {"CM_SURF_FMT_LUMINANCE16_ALPHA16", 32, {{16, 0}, {16, 16}}},
    {"CM_SURF_FMT_LUMINANCE16F_ALPHA16F", 32, {{16, 0}, {16, 16}}, true},
    {"CM_SURF_FMT_LUMINANCE32F_ALPHA32F", 64, {{32, 0}, {32, 32}}, true},
    {"CM_SURF_FMT_B2_G3_R3", 8, {{3, 5}, {3, 2}, {2, 0}}},
    {"CM_SURF_FMT_B5_G6_R5", 16, {{5, 11}, {6, 5}, {5, 0}}},
    {"CM_SURF_FMT_BGRX4", 16, {{4, 8}, {4, 4}, {4, 0}}},
    {"CM_SURF_FMT_BGR5_X1", 16, {{5, 10}, {5, 5}, {5, 0}}},
    {"CM_SURF_FMT_BGRX8", 32, {{8, 16}, {8, 8}, {8, 0}}},
    {"CM_SURF_FMT_BGR10_X2", 32, {{10, 20}, {10, 10}, {10, 0}}},
    {"CM_SURF_FMT_BGRX16", 64, {{16, 48}, {16, 16}, {16, 0}}},
    {"CM_SURF_FMT_BGRX16F", 64, {{16, 48}, {16, 16}, {16, 0}}, true},
    {"CM_SURF_FMT_BGRX32F", 128, {{32, 64}, {32, 32}, {32, 0}}, true},
    {"CM_SURF_FMT_RGBX4", 16, {{4, 0}, {4, 4}, {4, 8}}},
    {"CM_SURF_FMT_RGB5_X1", 16, {{5, 0}, {5, 5}, {5, 10}}},
    {"CM_SURF_FMT_RGBX8", 32, {{8, 0}, {8, 8}, {8, 16}}},
    {"CM_SURF_FMT_RGB10_X2", 32, {{10, 0}, {10, 10}, {10, 20}}},
    {"CM_SURF_FMT_RGBX16", 64, {{16, 0}, {16, 16}, {16, 32}}},
    {"CM_SURF_FMT_RGBX16F", 64, {{16, 0}, {16, 16}, {16, 32}}, true},
    {"CM_SURF_FMT_RGBX32F", 128, {{32, 0}, {32, 32}, {32, 64}}, true},
    {"CM_SURF_FMT_BGRA4", 16, {{4, 8}, {4, 4}, {4, 0}, {4, 12}}},
    {"CM_SURF_FMT_BGR5_A1", 16, {{5, 10}, {5, 5}, {5, 0}, {1, 15}}},
    {"CM_SURF_FMT_BGRA8", 32, {{8, 16}, {8, 8}, {8, 0}, {8, 24}}},
    {"CM_SURF_FMT_BGR10_A2", 32, {{10, 20}, {10, 10}, {10, 0}, {2, 22}}},
    {"CM_SURF_FMT_BGRA16", 64, {{16, 32}, {16, 16}, {16, 0}, {16, 48}}},
    {"CM_SURF_FMT_BGRA16F", 64, {{16, 32}, {16, 16}, {16, 0}, {16, 48}}, true},
    {"CM_SURF_FMT_BGRA32F", 128, {{32, 64}, {32, 32}, {32, 0}, {32, 96}}, true},
    {"CM_SURF_FMT_RGBA4", 16, {{4, 0}, {4, 4}, {4, 8}, {4, 12}}},
    {"CM_SURF_FMT_RGB5_A1", 16, {{5, 0}, {5, 5}, {5, 10}, {1, 15}}},
    {"CM_SURF_FMT_RGBA8", 32, {{8, 0}, {8, 8}, {8, 16}, {8, 24}}},
    {"CM_SURF_FMT_RGB10_A2", 32, {{10, 0}, {10, 10}, {10, 20}, {2, 30}}},
    {"CM_SURF_FMT_RGBA16", 64, {{16, 0}, {16, 16}, {16, 32}, {16, 48}}},
    {"CM_SURF_FMT_RGBA16F", 64, {{16, 0}, {16, 16}, {16, 32}, {16, 48}}, true},
    {"CM_SURF_FMT_RGBA32I", 128, {{32, 0}, {32, 32}, {32, 64}, {32, 96}}},
    {"CM_SURF_FMT_RGBA32F", 128, {{32, 0}, {32, 32}, {32, 64}, {32, 96}}, true},
    {"CM_SURF_FMT_DUDV8", 16, {{8, 0}, {8, 8}}, true},
    {"CM_SURF_FMT_DXT1", 64, {}, false, 4, 4},
    {"CM_SURF_FMT_DXT2_3", 128, {}, false, 4, 4},
    {"CM_SURF_FMT_DXT4_5", 128, {}, false, 4, 4},
    {"CM_SURF_FMT_VEK1N", 64, {}, false, 4, 4},
    {"CM_SURF_FMT_VEK2N", 128, {}, false, 4, 4},
    {"CM_SURF_FMT_DEPTH16", 16, {{16, 0}}},
    {"CM_SURF_FMT_DEPTH16F", 16, {{16, 0}}, true},
    {"CM_SURF_FMT_DEPTH24_X8", 32, {{24, 0}}},
    {"CM_SURF_FMT_DEPTH24F_X8", 32, {{24, 0}}, true},
    {"CM_SURF_FMT_DEPTH24_STEN8", 32, {{24, 0}, {8, 24}}},
    {"CM_SURF_FMT_DEPTH24F_STEN8", 32, {{24, 0}, {8, 24}}, true},
    {"CM_SURF_FMT_DEPTH32F", 32, {{32, 0}}, true},
    {"CM_SURF_FMT_sR11_sG11_sB10", 32, {{11, 0}, {11, 11}, {10, 22}}, true},
    {"CM_SURF_FMT_sU16", 16, {{16, 0}}, true},
    {"CM_SURF_FMT_sUV16", 32, {{16, 0}, {16, 16}}, true},
    {"CM_SURF_FMT_sUVWQ16", 64, {{16, 0}, {16, 16}, {16, 32}, {16, 48}}, true},
    {"CM_SURF_FMT_RG16", 32, {{16, 0}, {16, 16}}},
    {"CM_SURF_FMT_RG16F", 32, {{16, 0}, {16, 16}}, true},
    {"CM_SURF_FMT_RG32F", 64, {{32, 0}, {32, 32}}, true},
    {"CM_SURF_FMT_ABGR4", 16, {{4, 12}, {4, 8}, {4, 4}, {4, 0}}},
    {"CM_SURF_FMT_A1_BGR5", 16, {{5, 11}, {5, 6}, {5, 1}, {1, 0}}},
    {"CM_SURF_FMT_ABGR8", 32, {{8, 24}, {8, 16}, {8, 8}, {8, 0}}},
    {"CM_SURF_FMT_A2_BGR10", 32, {{10, 20}, {10, 10}, {10, 0}, {2, 30}}},
    {"CM_SURF_FMT_ABGR16", 64, {{16, 48}, {16, 32}, {16, 16}, {16, 0}}},
    {"CM_SURF_FMT_ABGR16F", 64, {{16, 48}, {16, 32}, {16, 16}, {16, 0}}, true},
    {"CM_SURF_FMT_ABGR32F", 128, {{32, 96}, {32, 64}, {32, 32}, {32, 0}}, true},
    {"CM_SURF_FMT_DXT1A", 64, {}, false, 4, 4},
    {"CM_SURF_FMT_sRGB10_A2", 32, {{10, 0}, {10, 10}, {10, 20}, {2, 30}}, true},
    {"CM_SURF_FMT_sR8", 8, {{8, 0}}, true},
    {"CM_SURF_FMT_sRG8", 16, {{8, 0}, {8, 8}}, true},
    {"CM_SURF_FMT_sR32I", 32, {{32, 0}}, true},
    {"CM_SURF_FMT_sRG32I", 64, {{32, 0}, {32, 32}}, true},
    {"CM_SURF_FMT_sRGBA32I", 128, {{32, 0}, {32, 32}, {32, 64}, {32, 96}}, true},
    {"CM_SURF_FMT_R32I", 32, {{32, 0}}},
    {"CM_SURF_FMT_RG32I", 64, {{32, 0}, {32, 32}}},
    {"CM_SURF_FMT_RG8", 16, {{8, 0}, {8, 8}}},
    {"CM_SURF_FMT_sRGBA8", 32, {{8, 0}, {8, 8}, {8, 16}, {8, 24}}, true},
    {"CM_SURF_FMT_R11F_G11F_B10F", 32, {{11, 0}, {11, 11}, {10, 22}}},
    {"CM_SURF_FMT_RGB9_E5", 32, {{9, 0}, {9, 9}, {9, 18}}},
};
// The array takes its length from its rows, so a forgotten or extra row fails here instead of
// leaving a zero-filled entry or shifting the end. Only the count is compared: two swapped rows
// still compile.
static_assert(std::size(kFormats) == kSurfaceFormatCount);

}  // namespace

// The reference points into static storage, as does the row's `name`, so callers may keep either
// for the life of the program. For `Dxt1`, number 48, the row gives 64 bits per 4 by 4 block,
// which `bytesPerElement()` turns into 8 bytes.
const SurfaceFormatInfo& GetSurfaceFormatInfo(SurfaceFormat format) {
  // The enum's underlying type is unsigned, so a single upper bound covers a number cast from a
  // raw integer. The last valid one is 86, `Rgb9E5`.
  VEK_ASSERT(static_cast<size_t>(format) < kSurfaceFormatCount);
  return kFormats[static_cast<size_t>(format)];
}

}  // namespace vek
