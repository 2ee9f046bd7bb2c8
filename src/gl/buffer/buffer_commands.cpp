/*
 * Carries out the GL buffer object commands on a context, and installs them in the entry
 * templates. Commands that work on the buffer bound to a target hold the object lock through a
 * TargetBuffer while they use it, and let the BufferObject do the work; its results come back as
 * GL errors. A binding is kept twice, as an object in the back end and as a name in the state
 * record, and BindBufferCore sets both. Commands that map, unmap or may drop a mapping report it
 * through NotifyBufferMapping.
 */
#include "gl/buffer/buffer_commands.h"

#include "context/state/enum_table.h"
#include "gl/api/entry_frame.h"
#include "gl/api/name_commands.h"
#include "gl/back_end_context.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/state/state_record.h"
#include "gl/vertex/buffer_hooks.h"

namespace vek::gl {

using context::NamespaceSection;
using context::ObjectKind;
using context::Slot;

namespace {

constexpr auto kTargets = context::MakeEnumTable<BufferTarget>(GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER,
                                                               GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER);

bool IsUsage(GLenum usage) {
  return context::IsOneOf(usage, GL_STREAM_DRAW, GL_STREAM_READ, GL_STREAM_COPY, GL_STATIC_DRAW, GL_STATIC_READ,
                          GL_STATIC_COPY, GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY);
}

/// The buffer that a command works on, held under the object lock. Empty, with the error recorded, when the target is
/// unknown, when the command's own arguments are bad, or when nothing is bound; they count in that order.
class TargetBuffer {
 public:
  // The lock is taken before the lookup, so a context that shares the names cannot delete the
  // buffer between finding and using it. A negative size on an unknown target reports
  // GL_INVALID_ENUM; on a known target it reports GL_INVALID_VALUE even with nothing bound.
  TargetBuffer(DriverContext& context, GLenum target, GLenum argumentError = GL_NO_ERROR) : section_(*context.names) {
    const std::optional<BufferTarget> code = kTargets.find(target);
    if (code && argumentError == GL_NO_ERROR) buffer_ = BoundBuffer(context, *code);
    if (!buffer_)
      RecordGLError(context, !code ? GL_INVALID_ENUM : argumentError ? argumentError : GL_INVALID_OPERATION);
  }

  explicit operator bool() const { return buffer_ != nullptr; }
  BufferObject* operator->() const { return buffer_; }
  BufferObject& operator*() const { return *buffer_; }

 private:
  NamespaceSection section_;
  BufferObject* buffer_ = nullptr;
};

void DeleteBuffersCore(DriverContext& context, GLsizei count, const GLuint* names) {
  // Pending draws may read the buffers, and must be in the stream before their storage is retired.
  FlushPendingWork(context);
  const NamespaceSection section(*context.names);
  for (const GLuint name : CheckedNames(context, count, names)) {
    if (const context::ObjectRef<BufferObject> buffer = context.names->lookup<BufferObject>(name)) {
      for (const GLenum target : kTargets.enums) {
        // A buffer can sit on several targets at once, so each is checked. Only this context's
        // bindings are cleared. BindBufferCore enters the object lock again, so the lock has to
        // nest.
        if (BoundBuffer(context, kTargets.code(target)) == buffer.get()) BindBufferCore(*context.state, target, 0);
      }
      if (buffer->isMapped()) {
        buffer->unmap(context);
        NotifyBufferMapping(context, *buffer);
      }
      UnbindDeletedArrayBuffer(context, *buffer);
    }
    context.names->deleteName(ObjectKind::Buffer, name);
  }
}

void BufferDataCore(DriverContext& context, GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  // The size counts before the usage, so a negative size with an unknown usage is
  // GL_INVALID_VALUE.
  const TargetBuffer buffer(context, target,
                            size < 0         ? GL_INVALID_VALUE
                            : IsUsage(usage) ? GL_NO_ERROR
                                             : GL_INVALID_ENUM);
  if (!buffer) return;
  // Read now because specify drops the mapping, and does so even when it then fails for lack of
  // memory.
  const bool wasMapped = buffer->isMapped();
  device::GpuHeap& heap = context.backEnd->buffers->heapFor(kTargets.code(target));
  RecordGLError(context, buffer->specify(context, heap, size, data, usage));
  if (wasMapped) NotifyBufferMapping(context, *buffer);
}

void BufferSubDataCore(DriverContext& context, GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  const TargetBuffer buffer(context, target);
  if (!buffer) return;
  // The range is checked before the null test, so a bad range is an error even without data.
  if (!buffer->contains(offset, size)) return RecordGLError(context, GL_INVALID_VALUE);
  if (data)
    RecordGLError(context, buffer->write(context, offset, std::span(static_cast<const std::byte*>(data), size)));
}

void GetBufferSubDataCore(DriverContext& context, GLenum target, GLintptr offset, GLsizeiptr size, void* data) {
  // Negative values are caught while still signed; read takes unsigned ones and checks them
  // against the buffer's size.
  const TargetBuffer buffer(context, target, offset < 0 || size < 0 ? GL_INVALID_VALUE : GL_NO_ERROR);
  if (buffer && data)
    RecordGLError(context, buffer->read(context, offset, std::span(static_cast<std::byte*>(data), size)));
}

void* MapBufferCore(DriverContext& context, GLenum target, GLenum access) {
  const bool known = context::IsOneOf(access, GL_READ_ONLY, GL_WRITE_ONLY, GL_READ_WRITE);
  const TargetBuffer buffer(context, target, known ? GL_NO_ERROR : GL_INVALID_ENUM);
  if (!buffer) return nullptr;
  void* pointer = buffer->map(context, access);
  if (pointer) {
    NotifyBufferMapping(context, *buffer);
  } else {
    // A failed map does not mark the buffer as mapped, so one that reports mapped here was mapped
    // already; otherwise there was no memory.
    RecordGLError(context, buffer->isMapped() ? GL_INVALID_OPERATION : GL_OUT_OF_MEMORY);
  }
  return pointer;
}

bool UnmapBufferCore(DriverContext& context, GLenum target) {
  const TargetBuffer buffer(context, target);
  if (!buffer) return false;
  if (!buffer->isMapped()) {
    RecordGLError(context, GL_INVALID_OPERATION);
    return false;
  }
  // False means that the written contents did not reach the storage, and the application is told
  // so.
  const bool reached = buffer->unmap(context);
  NotifyBufferMapping(context, *buffer);
  return reached;
}

void GetBufferParameterivCore(DriverContext& context, GLenum target, GLenum name, GLint* value) {
  // A null pointer returns quietly, whatever the name or binding. An unknown target goes on to
  // record its error, and returns before the pointer is used.
  if (!value && kTargets.contains(target)) return;
  const bool known = context::IsOneOf(name, GL_BUFFER_SIZE, GL_BUFFER_USAGE, GL_BUFFER_ACCESS, GL_BUFFER_MAPPED);
  const TargetBuffer buffer(context, target, known ? GL_NO_ERROR : GL_INVALID_ENUM);
  if (!buffer) return;
  switch (name) {
    // The query returns a signed 32-bit value, so a 3 GiB buffer reports 2147483647.
    case GL_BUFFER_SIZE: *value = std::min<uint64_t>(buffer->size(), INT32_MAX); break;
    case GL_BUFFER_USAGE: *value = buffer->usage(); break;
    case GL_BUFFER_ACCESS: *value = buffer->access(); break;
    default: *value = buffer->isMapped();
  }
}

void GetBufferPointervCore(DriverContext& context, GLenum target, GLenum name, void** pointer) {
  const TargetBuffer buffer(context, target, name == GL_BUFFER_MAP_POINTER ? GL_NO_ERROR : GL_INVALID_ENUM);
  if (buffer && pointer) *pointer = buffer->mapPointer();
}

}  // namespace

void BindBufferCore(GLStateRecord& state, GLenum target, GLuint name) {
  const std::optional<BufferTarget> code = kTargets.find(target);
  if (!code) return RecordGLError(state, GL_INVALID_ENUM);
  // Held over lookup and binding so that a sharing context cannot delete the object in between.
  const NamespaceSection section(*state.links.names);
  // Zero unbinds; a name with no object yet gets one here.
  state.backEnd().buffers->bind(*code, name ? &state.links.names->lookupOrCreate<BufferObject>(name) : nullptr);
  state.buffers.name(*code) = name;
}

void InstallBufferEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::GenBuffers, GenNamesCore<ObjectKind::Buffer>>(templates);
  AddCommand<Slot::IsBuffer, IsNameCore<ObjectKind::Buffer>>(templates);
  AddCommand<Slot::BindBuffer, BindBufferCore>(templates);
  AddCommand<Slot::DeleteBuffers, DeleteBuffersCore>(templates);
  AddCommand<Slot::BufferData, BufferDataCore>(templates);
  AddCommand<Slot::BufferSubData, BufferSubDataCore>(templates);
  AddCommand<Slot::GetBufferSubData, GetBufferSubDataCore>(templates);
  AddCommand<Slot::MapBuffer, MapBufferCore>(templates);
  AddCommand<Slot::UnmapBuffer, UnmapBufferCore>(templates);
  AddCommand<Slot::GetBufferParameteriv, GetBufferParameterivCore>(templates);
  AddCommand<Slot::GetBufferPointerv, GetBufferPointervCore>(templates);
}

}  // namespace vek::gl
