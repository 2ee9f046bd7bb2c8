#include "gl/state/punt/software_renderer.h"

namespace vek {

constinit const SoftwareRenderer kNoSoftwareRenderer = {
    .drawArrays = [](SwPathRecord&, HwPrimitive, uint32_t) {},
    .drawElements = [](SwPathRecord&, HwPrimitive, const IndexRanges&) {},
    .drawPixels = [](SwPathRecord&, int, int, PixelFormat, const void*) { return GlResult::Ok; },
    .copyPixels = [](SwPathRecord&, const WindowRect&, CopyBuffer) { return GlResult::Ok; },
    .bitmap = [](SwPathRecord&, const BitmapImage&) { return GlResult::Ok; },
};

}  // namespace vek
