/*
 * Makes the dispatch entries that store a call in the open list. `CompileTemplate` runs through
 * the command table once and keeps an entry for each command that `kIsCompiled` admits. The entry
 * leads to `Compiler<S>::Compile`, which takes the namespace lock, executes the command if the
 * list's mode asks for that, and passes the arguments on to `Record`. `Record` chooses by slot and
 * name, while the program is built, how far the command's pointers reach and which recorder stores
 * it.
 */
#include "gl/dlist/compile_table.h"

#include <utility>
#include <vector>

#include "context/dispatch/entry.h"
#include "context/names/object_lock.h"
#include "context/state/enum_table.h"
#include "gl/dlist/array_draws.h"
#include "gl/dlist/compiled_commands.h"
#include "gl/dlist/images.h"
#include "gl/state/evaluators/evaluator_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::DispatchPair;
using context::Slot;

namespace {

using enum Slot;

/// From the first value of the first control point to the last of the last; 0 when the command is going to fail.
int64_t MapExtent(DriverContext& context, GLenum index, GLint uStride, GLint uOrder, GLint vStride, GLint vOrder) {
  // The index is unsigned, so a target below the first map wraps to a huge value and fails the
  // same test as one above the last. This has to come before `maps[index]` is read.
  if (index >= kEvaluatorMapCount || std::min(uOrder, vOrder) < 1 || std::max(uOrder, vOrder) > context::kMaxEvalOrder)
    return 0;
  const int components = context.evaluators->maps[index].components;
  if (std::min(uStride, vStride) < components) return 0;
  // Strides count values, not bytes. Strides 12 and 3, orders 4 and 4 and 3 components give 12 * 3
  // + 3 * 3 + 3 = 48. The products are 64 bits wide, as a large stride times an order may not fit
  // in 32.
  return int64_t{uStride} * (uOrder - 1) + int64_t{vStride} * (vOrder - 1) + components;
}

/// How many elements each pointer of a command leads to.
template <Slot S, class... A>
int64_t ElementCount([[maybe_unused]] DriverContext& context, [[maybe_unused]] A... a) {
  if constexpr (S == DrawBuffers) {
    return context::Nth<0>(a...) <= context::kMaxColorAttachments ? context::NotNegative(context::Nth<0>(a...)) : 0;
  } else if constexpr (S == Map1f || S == Map1d) {
    // A curve is measured as a surface with one row: the order of 1 makes the v term 0, and the
    // repeated stride only has to get through the stride check. Stride 3, order 4 and 3 components
    // give 3 * 3 + 0 + 3 = 12.
    return MapExtent(context, context::Nth<0>(a...) - GL_MAP1_COLOR_4, context::Nth<3>(a...), context::Nth<4>(a...),
                     context::Nth<3>(a...), 1);
  } else if constexpr (S == Map2f || S == Map2d) {
    return MapExtent(context, context::Nth<0>(a...) - GL_MAP2_COLOR_4, context::Nth<3>(a...), context::Nth<4>(a...),
                     context::Nth<7>(a...), context::Nth<8>(a...));
  } else {
    return context::ElementsByArguments<S>(a...);
  }
}

template <Slot S, class... A>
void RecordTexImage(DriverContext& context, A... a) {
  // The sizes come before the format, and for a whole image before the border too.
  constexpr int kDimensions = context::VectorSizeOf(S);
  // Counted from the last argument, which is 0. `TexImage2D` ends in width, height, border,
  // format, type, pixels, so its width is at 5; `TexSubImage2D` has no border, so its width is at
  // 4.
  constexpr size_t kWidth = (context::NameStartsWith(S, "TexImage") ? 3 : 2) + kDimensions;
  ImageExtent extent = {context::FromEnd<kWidth>(a...)};
  if constexpr (kDimensions > 1) extent.height = context::FromEnd<kWidth - 1>(a...);
  if constexpr (kDimensions > 2) extent.depth = context::FromEnd<kWidth - 2>(a...);

  auto format = FindPixelFormat(context::FromEnd<2>(a...), context::FromEnd<1>(a...), PixelCommands::TextureImages);
  constexpr int kBorders = 2;
  // A border texel on each side is allowed for: with a limit of 2048, a width of 2050 keeps its
  // format and 2051 loses it.
  if (std::max({extent.width, extent.height, extent.depth}) > context.state->limits.maxTextureSize + kBorders)
    format.reset();
  RecordImageCommand<S>(context, {context, format, extent, kDimensions == 3, context::FromEnd<0>(a...)}, a...);
}

template <Slot S, class... A>
void RecordPixels(DriverContext& context, std::optional<PixelFormat> format, ImageExtent extent, A... a) {
  RecordImageCommand<S>(context, {context, format, extent, false, context::FromEnd<0>(a...)}, a...);
}

template <Slot S, class... A>
void Record(DriverContext& context, A... a) {
  constexpr PixelFormat kBits = {PixelLayout::ColorIndex, PixelType::Bitmap};
  if constexpr (context::NameStartsWith(S, "TexImage") || context::NameStartsWith(S, "TexSubImage")) {
    RecordTexImage<S>(context, a...);
  } else if constexpr (context::NameStartsWith(S, "CompressedTex")) {
    RecordImageCommand<S>(context, {context, context::FromEnd<1>(a...), context::FromEnd<0>(a...)}, a...);
  } else if constexpr (context::NameStartsWith(S, "PixelMap")) {
    // A table over the limit counts as 0 bytes. Otherwise the pointer's type gives the width of an
    // entry: 16 entries of `GLushort` make 32 bytes.
    const int64_t count = context::Nth<1>(a...) <= context::kMaxPixelMapTable ? context::Nth<1>(a...) : 0;
    RecordImageCommand<S>(context, {context, count * int64_t{sizeof *context::Nth<2>(a...)}, context::Nth<2>(a...)},
                          a...);
  } else if constexpr (S == DrawPixels) {
    RecordPixels<S>(context, FindPixelFormat(context::Nth<2>(a...), context::Nth<3>(a...), PixelCommands::Rectangles),
                    {context::Nth<0>(a...), context::Nth<1>(a...)}, a...);
  } else if constexpr (S == Bitmap) {
    RecordBitmap(context, a...);
  } else if constexpr (S == Slot::PolygonStipple) {
    // The command has no size or format arguments, because a stipple pattern is 32 by 32 bits by
    // definition.
    RecordPixels<S>(context, kBits, {32, 32}, a...);
  } else if constexpr (S == DrawArrays) {
    RecordDrawArrays(context, a...);
  } else if constexpr (S == DrawElements) {
    RecordDrawElements(context, a...);
  } else if constexpr (S == DrawRangeElements) {
    RecordDrawRangeElements(context, a...);
  } else if constexpr (S == MultiDrawArrays) {
    RecordMultiDrawArrays(context, a...);
  } else if constexpr (S == MultiDrawElements) {
    RecordMultiDrawElements(context, a...);
  } else if constexpr (S == ArrayElement) {
    RecordArrayElement(context, a...);
  } else {
    RecordCommand<S>(context, ElementCount<S>(context, a...), a...);
    // The array draws take branches of their own above, so only a primitive is marked here.
    if constexpr (S == Begin) context.lists->compiling->holdsGeometry = true;
  }
}

template <Slot S, class Signature = context::SignatureOf<S>>
struct Compiler;

// Takes the signature apart to get the argument types. A command that returns a value matches no
// definition, which is harmless as long as `kIsCompiled` keeps it out of `AddCompiler`.
template <Slot S, class... A>
struct Compiler<S, void(A...)> {
  static void Compile([[maybe_unused]] DriverContext& context, [[maybe_unused]] A... a) {
    if constexpr (context::NameStartsWith(S, "TexImage")) {
      // A proxy target only asks whether an image would fit, so the command runs at once in either
      // mode and leaves nothing in the list.
      if (context::IsOneOf(context::Nth<0>(a...), GL_PROXY_TEXTURE_1D, GL_PROXY_TEXTURE_2D, GL_PROXY_TEXTURE_3D,
                           GL_PROXY_TEXTURE_CUBE_MAP, GL_PROXY_TEXTURE_RECTANGLE_ARB))
        return Execute<S>(context, a...);
    }
    // This one is neither stored nor executed.
    if constexpr (S != SetInvariantEXT) {
      // Held across both steps, because the recorders and the open list need it.
      const context::NamespaceSection section(*context.names);
      if (context.lists->compileMode == GL_COMPILE_AND_EXECUTE) Execute<S>(context, a...);
      Record<S>(context, a...);
    }
  }
};

template <Slot S>
void AddCompiler(std::vector<DispatchPair>& pairs) {
  // Decided while compiling, so `Compiler<S>::Compile` is never instantiated for a command that
  // stays out of lists.
  if constexpr (kIsCompiled<S>)
    pairs.push_back(
        {S, context::EraseEntry<S>(
                &context::Entry<context::WindowContextFetch, context::NoFrame, &Compiler<S>::Compile>::call)});
}

}  // namespace

std::span<const DispatchPair> CompileTemplate() {
  // Never destroyed: a thread still making a context while the process exits reads it.
  static const auto* const pairs = new std::vector<DispatchPair>([] {
    std::vector<DispatchPair> all;
// Each line of the table becomes one `AddCompiler` call, so a command added there gets its entry
// without a change here.
#define CMD(slot, name, ...) AddCompiler<Slot::name>(all);
#include "context/table/commands.def"
#undef CMD
    return all;
  }());
  return *pairs;
}

}  // namespace vek::gl
