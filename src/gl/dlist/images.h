#pragma once

// The commands that read pixels. A list keeps the image as it was at compile time, without padding.

#include <optional>

#include "gl/api/entry_frame.h"
#include "gl/dlist/record.h"
#include "gl/pixel/client_format.h"
#include "gl/pixel/pixel_argument.h"
#include "gl/pixel/span/image_layout.h"
#include "gl/state/gl_error.h"
#include "gl/texture/commands/texture_commands.h"

namespace vek::gl {

/// What a command is going to read, from the application's memory or from the unpack buffer.
class SourceImageScope {
 public:
  /// Without a format the command is going to fail, and nothing is read.
  SourceImageScope(DriverContext& context, std::optional<PixelFormat> format, ImageExtent extent, bool isVolume,
                   const void* pixels);
  /// Bytes that the pixel store does not apply to.
  SourceImageScope(DriverContext& context, int64_t size, const void* data);

  context::GlResult status() const { return memory_.status(); }
  /// Of the copy; 0 when there is nothing to copy.
  uint64_t size() const { return memory_.data() ? packed_.end.value() : 0; }
  /// How to read the copy.
  const PixelStoreRecord& store() const { return store_; }
  void copyTo(std::byte* copy) const;

 private:
  ImageExtent extent_;
  ImageLayout source_;
  PixelStoreRecord store_ = kTightStore;
  ImageLayout packed_;
  PixelMemory memory_;
};

/// For the length of one replayed command, pixels come from memory, laid out as `store` says.
class ReplayUnpackScope {
 public:
  ReplayUnpackScope(DriverContext& context, const PixelStoreRecord& store);
  ~ReplayUnpackScope();

 private:
  DriverContext& context_;
  PixelStoreRecord store_;
  GLuint buffer_;
};

template <context::Slot S, class... A>
struct ImageNode {
  void execute(DriverContext& context, const std::byte* data) const {
    const ReplayUnpackScope unpack(context, store);
    command.execute(context, data);
  }

  CommandNode<S, A...> command;
  PixelStoreRecord store;
};

/// Where a glTexImage2D stands in a whole mipmap chain that a list defines, which then defines a texture of the
/// list's own at its first call, and later calls only bind.
struct TextureListMember {
  bool member = false;
  bool first = false;
  bool last = false;
  /// Of the first member: the list's texture.
  GLuint texture = 0;
  /// The member has defined its level of that texture.
  mutable bool uploaded = false;

  /// False when the image need not be defined again.
  bool prepare(DriverContext& context, GLenum target) const;
};

/// Keeps the texels that a call converted, so that the next one only copies them while the pixel transfer leaves
/// them alone. Calls of a list, also from sharing contexts, do not overlap: they hold the namespace lock.
template <class... A>
struct TexImage2DNode {
  void execute(DriverContext& context, const std::byte* data) const {
    if (!FrameOf<context::Slot::TexImage2D>::enter(context)) return;
    if (chain.member && !chain.prepare(context, std::get<0>(image.command.arguments))) return;
    const ReplayUnpackScope unpack(context, image.store);
    std::apply([&](const Kept<A>&... kept) { define(context, Restore<A>(kept, data)...); }, image.command.arguments);
  }

  void define(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
              GLint border, GLenum format, GLenum type, const void* pixels) const {
    const TexImageArguments place = {2, target, level, {.extent = {width, height}}, border};
    RecordGLError(context, TexImageCore(context, place, internalFormat, {format, type, pixels}, &reuse));
  }

  ImageNode<context::Slot::TexImage2D, A...> image;
  mutable TexImageReuse reuse;
  TextureListMember chain;
};

template <class Signature = context::SignatureOf<context::Slot::TexImage2D>>
struct TexImage2DPayloadOf;
template <class... A>
struct TexImage2DPayloadOf<void(A...)> {
  using Type = TexImage2DNode<A...>;
};
/// The payload of every glTexImage2D node.
using TexImage2DPayload = TexImage2DPayloadOf<>::Type;

/// Keeps the bitmap also in memory that the GPU reads, to be drawn from there when the hardware draws.
void RecordBitmap(DriverContext& context, GLsizei width, GLsizei height, GLfloat xOrigin, GLfloat yOrigin,
                  GLfloat xMove, GLfloat yMove, const GLubyte* bitmap);

/// The command's arguments, with the pixels, which are the last, at the start of the node's data when there are any.
template <context::Slot S, class... A>
CommandNode<S, A...> KeepImageCommand(const SourceImageScope& image, A... arguments) {
  CommandNode<S, A...> command{{KeepValue(arguments)...}};
  std::get<sizeof...(A) - 1>(command.arguments).offset = image.size() != 0 ? 0 : KeptPointer::kNull;
  return command;
}

/// The pixels are the last argument.
template <context::Slot S, class... A>
void RecordImageCommand(DriverContext& context, const SourceImageScope& image, A... arguments) {
  if (image.status() != context::GlResult::Ok) return RecordGLError(context, image.status());
  const ImageNode<S, A...> payload = {KeepImageCommand<S>(image, arguments...), image.store()};
  DisplayList& list = *context.lists->compiling;
  if constexpr (S == context::Slot::TexImage2D) {
    image.copyTo(list.append(S, TexImage2DNode<A...>{payload, {}, {}}, image.size()).data);
    list.holdsTextureImages = true;
  } else {
    image.copyTo(list.append(S, payload, image.size()).data);
  }
}

}  // namespace vek::gl
