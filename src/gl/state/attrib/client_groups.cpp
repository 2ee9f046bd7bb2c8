#include "context/dispatch/execute.h"
#include "gl/buffer/buffer_commands.h"
#include "gl/buffer/buffer_object.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/state_record.h"

namespace vek {
namespace {

SavedGroup SavePixelStore(GLStateRecord& from) {
  return [pack = PixelPath(from).pack, unpack = PixelPath(from).unpack](GLStateRecord& state) {
    PixelPath(state).pack = pack;
    PixelPath(state).unpack = unpack;
  };
}

/// Leaves its buffer bound, and its texture unit active.
void RestoreArray(DriverContext& context, Attribute array, const ArrayDescriptor& saved) {
  using enum Slot;
  const auto& [pointer, size, type, stride, count] =
      std::tie(saved.pointer, saved.size, saved.type, saved.stride, saved.count);
  BindBufferCore(*context.state, GL_ARRAY_BUFFER, saved.bufferName);
  switch (array) {
    case Attribute::Position: return Execute<VertexPointerEXT>(context, size, type, stride, count, pointer);
    case Attribute::Normal: return Execute<NormalPointerEXT>(context, type, stride, count, pointer);
    case Attribute::Color: return Execute<ColorPointerEXT>(context, size, type, stride, count, pointer);
    case Attribute::SecondaryColor: return Execute<SecondaryColorPointer>(context, size, type, stride, pointer);
    case Attribute::FogCoord: return Execute<FogCoordPointer>(context, type, stride, pointer);
    case Attribute::EdgeFlag:
      return Execute<EdgeFlagPointerEXT>(context, stride, count, static_cast<const GLboolean*>(pointer));
    case Attribute::ColorIndex: return Execute<IndexPointerEXT>(context, type, stride, count, pointer);
    default: break;
  }
  if (array >= Attribute::Generic0) {
    const GLuint index = ToUnderlying(array) - ToUnderlying(Attribute::Generic0);
    return Execute<VertexAttribPointer>(context, index, size, type, GLboolean{saved.normalized}, stride, pointer);
  }
  Execute<ClientActiveTexture>(context, GL_TEXTURE0 + ToUnderlying(array) - ToUnderlying(Attribute::TexCoord0));
  Execute<TexCoordPointerEXT>(context, size, type, stride, count, pointer);
}

bool IsSameArray(const ArrayDescriptor& a, const ArrayDescriptor& b) {
  const auto fields = [](const ArrayDescriptor& d) {
    return std::tie(d.pointer, d.size, d.type, d.stride, d.count, d.bufferName, d.normalized);
  };
  return fields(a) == fields(b);
}

SavedGroup SaveVertexArrays(GLStateRecord& from) {
  const ClientArrayBlock& arrays = from.driver().arrays;
  // Without their buffers, which the names stand for.
  std::array<ArrayDescriptor, kClientArrayCount> descriptors = arrays.descriptors;
  for (ArrayDescriptor& array : descriptors) array.buffer = nullptr;
  return [descriptors, enabled = arrays.enabledMask, unit = arrays.clientActiveUnit, lockFirst = arrays.lockFirst,
          lockCount = arrays.lockCount, buffers = from.buffers](GLStateRecord& state) {
    DriverContext& context = state.driver();
    for (int i = 0; i < kClientArrayCount; ++i) {
      const auto array = static_cast<Attribute>(i);
      if (!IsSameArray(context.arrays[array], descriptors[i])) RestoreArray(context, array, descriptors[i]);
      SetClientArrayEnabled(context, array, enabled >> i & 1);
    }
    BindBufferCore(state, GL_ARRAY_BUFFER, buffers.name(BufferTarget::Array));
    BindBufferCore(state, GL_ELEMENT_ARRAY_BUFFER, buffers.name(BufferTarget::ElementArray));
    Execute<Slot::ClientActiveTexture>(context, GL_TEXTURE0 + unit);
    context.arrays.lockFirst = lockFirst;
    context.arrays.lockCount = lockCount;
    context.arrays.plan.lockedCopy.reset();
  };
}

}  // namespace

SavedGroups SaveClientGroups(GLStateRecord& state, GLbitfield mask) {
  SavedGroups saved;
  if (mask & GL_CLIENT_PIXEL_STORE_BIT) saved.add(SavePixelStore(state));
  if (mask & GL_CLIENT_VERTEX_ARRAY_BIT) saved.add(SaveVertexArrays(state));
  return saved;
}

}  // namespace vek
