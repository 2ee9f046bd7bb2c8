/*
 * Saves the pixel store and the vertex arrays as closures that hold copies of the values, so
 * changes after the push do not reach them. SaveClientGroups makes those that the mask asks for,
 * and SavedGroups::restore runs them later.
 */
#include "gl/buffer/buffer_commands.h"
#include "gl/buffer/buffer_object.h"
#include "gl/driver_context.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

// The pack and unpack buffer bindings travel with the pixel store: the offsets a program passes to pixel commands mean
// what they did before the push.
SavedGroup SavePixelStore(GLStateRecord& from) {
  return [pack = PixelPath(from).pack, unpack = PixelPath(from).unpack,
          packBuffer = from.buffers.name(BufferTarget::PixelPack),
          unpackBuffer = from.buffers.name(BufferTarget::PixelUnpack)](GLStateRecord& state) {
    PixelPath(state).pack = pack;
    PixelPath(state).unpack = unpack;
    BindBufferCore(state, GL_PIXEL_PACK_BUFFER, packBuffer);
    BindBufferCore(state, GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
  };
}

SavedGroup SaveVertexArrays(GLStateRecord& from) {
  const ClientArrayBlock& arrays = from.driver().arrays;
  return [descriptors = arrays.descriptors, enabled = arrays.enabledMask, unit = arrays.clientActiveUnit,
          lockFirst = arrays.lockFirst, lockCount = arrays.lockCount, buffers = from.buffers](GLStateRecord& state) {
    DriverContext& context = state.driver();
    for (int i = 0; i < context::kClientArrayCount; ++i) {
      const auto array = static_cast<context::Attribute>(i);
      const ArrayDescriptor& saved = descriptors[i];
      // An array pointer takes its buffer from the GL_ARRAY_BUFFER binding at the time of the
      // call, so each array's own buffer is bound just before its pointer is set.
      BindBufferCore(state, GL_ARRAY_BUFFER, saved.bufferName);
      SetArrayPointer(context, array, saved.size, saved.type, saved.normalized, saved.stride, saved.pointer);
      context.arrays[array].count = saved.count;
      // The shift binds before the `&`: with a mask of 0b101, array 2 gives 1 and array 1 gives 0.
      SetClientArrayEnabled(context, array, enabled >> i & 1);
    }
    // The loop has left the last array's buffer bound, so the program's own binding can go back
    // only after it.
    BindBufferCore(state, GL_ARRAY_BUFFER, buffers.name(BufferTarget::Array));
    BindBufferCore(state, GL_ELEMENT_ARRAY_BUFFER, buffers.name(BufferTarget::ElementArray));
    context.arrays.clientActiveUnit = unit;
    context.arrays.lockFirst = lockFirst;
    context.arrays.lockCount = lockCount;
  };
}

}  // namespace

SavedGroups SaveClientGroups(GLStateRecord& state, GLbitfield mask) {
  SavedGroups saved;
  if (mask & GL_CLIENT_PIXEL_STORE_BIT) saved.add(SavePixelStore(state));
  if (mask & GL_CLIENT_VERTEX_ARRAY_BIT) saved.add(SaveVertexArrays(state));
  return saved;
}

}  // namespace vek::gl
