#pragma once

#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

class WorkerPool;

/// Finds the runs and blocks of `tables`, whose elements are `elementBytes` long.
void FindElementRuns(AddressTables& tables, uint32_t elementBytes);

/// Gives every sample of every pixel of `rect`, in the view's first slice, the bits of `element`: runs of elements
/// that follow each other in memory are filled as spans of bytes, the rest one element at a time.
void FillElements(const SurfaceView& view, const PixelRect& rect, std::span<const std::byte> element);

/// One surface of a fill of several, and the bits that its elements take.
struct ElementFill {
  const SurfaceView* view = nullptr;
  std::span<const std::byte> element;
};
/// Gives each surface its element in `rect`, as the fills one after another do. Blocks of the surfaces that lie
/// next to each other in memory, such as those of a depth plane and its stencil plane, are filled as one span.
void FillElements(std::span<const ElementFill> fills, const PixelRect& rect);

/// The same, with the rows of `rect` cut into bands that the pool's workers share, for fills that write each element
/// whatever it holds: any cut of the rectangle then gives the same bytes. The bands' edges lie on the rows where the
/// fill's squares do, and each band goes first to the same worker whatever `rect` is.
void FillElementsInBands(WorkerPool& workers, std::span<const ElementFill> fills, const PixelRect& rect);

/// The elements from x up to `end` in a row of a view's first slice and sample, which follow each other in memory
/// from `first` on: at least one, and none beyond `limit`.
struct ElementSpan {
  std::byte* first = nullptr;
  uint32_t end = 0;
};
ElementSpan SpanFrom(const SurfaceView& view, uint32_t x, uint32_t y, uint32_t limit, uint32_t elementBytes);

/// Where the pixels of a copy find their source: x + dx, and stepY * y + dy.
struct ElementShift {
  int dx = 0, dy = 0, stepY = 1;
};

/// Gives the first sample of each pixel of `area` in `to` the bits of its source in `from`, both in their first slice
/// and with elements of `elementBytes`. Runs that follow each other in both surfaces are copied as spans of bytes.
void CopyElements(const SurfaceView& from, const SurfaceView& to, const PixelRect& area, ElementShift shift,
                  uint32_t elementBytes);

/// The same, with the rows of `to` cut into bands that the pool's workers share. A band's rows are written by its
/// worker alone, and its edges lie on the same rows whatever `area` is, so that blocks are not cut more than they
/// must be. A band goes first to the worker that a fill in bands gives the rows it reads from `from`, so that the copy
/// of a surface just filled reads each band on the core that wrote it.
void CopyElementsInBands(WorkerPool& workers, const SurfaceView& from, const SurfaceView& to, const PixelRect& area,
                         ElementShift shift, uint32_t elementBytes);

}  // namespace vek::gpu
