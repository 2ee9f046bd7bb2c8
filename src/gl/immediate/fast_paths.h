#pragma once

#include <optional>

#include "context/entry_form.h"
#include "context/table/command.h"

namespace vek::gl {

class VertexLayout;

/// Sixteen layouts have entries of their own, which know where each field lies and test nothing but the room left.
/// The index adds 1 for a normal of three floats, 2 for the first texture coordinates as two floats, and 4, 8 or 12 for
/// a colour of three floats, four floats or four bytes. The position, three floats, comes last.
inline constexpr unsigned kFastLayoutCount = 16;

/// Which of them `layout` is, if any.
std::optional<unsigned> FastLayoutIndex(const VertexLayout& layout);

/// The glVertex3 commands of the layout, and those that set the attributes that it holds, in the entries of `form`.
context::DispatchTemplate FastPathTemplate(context::EntryForm form, unsigned layout);

}  // namespace vek::gl
