/*
 * Fills the function table that a new `PuntState` points at, so its function pointers can be
 * called with no null check.
 */
#include "gl/state/punt/software_renderer.h"

namespace vek::gl {

using swrast::SwPathRecord;

// Pixel entries return Ok, so no GL error arises; `shadeRasterPos` returns empty.
constinit const SoftwareRenderer kNoSoftwareRenderer = {
    .drawArrays = [](SwPathRecord&, hw::HwPrimitive, uint32_t) {},
    .drawElements = [](SwPathRecord&, hw::HwPrimitive, const device::IndexRanges&) {},
    .drawPixels = [](SwPathRecord&, int, int, PixelFormat, const void*) { return context::GlResult::Ok; },
    .copyPixels = [](SwPathRecord&, const context::WindowRect&, CopyBuffer) { return context::GlResult::Ok; },
    .bitmap = [](SwPathRecord&, const BitmapImage&) { return context::GlResult::Ok; },
    .shadeRasterPos = [](SwPathRecord&, const Vec4&) { return std::optional<ShadedRasterPos>(); },
};

}  // namespace vek::gl
