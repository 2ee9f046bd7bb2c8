/*
 * Builds WGL pbuffers on wp surfaces, each with a display DC of its own. Creation checks the
 * format and attributes, makes the surface, enters it in `icd.drawables` under that DC and files
 * the DC under a new handle number. The other entry points use WithPbuffer to get from handle to
 * DC to surface. The token tables serve both setting and querying, so their order must match the
 * enums.
 */
#include <algorithm>
#include <optional>

#include "icd/icd.h"
#include "icd/wgl/wgl_extensions.h"
#include "platform/process.h"
#include "wp/surface/pbuffer_surface.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"

namespace vek::icd {

using wp::PbufferTexture;
using wp::wpPbufferSurface;

namespace {

/// The WGL tokens of each enum's values, in its order.
constexpr int kFormatTokens[] = {WGL_NO_TEXTURE_ARB, WGL_TEXTURE_RGB_ARB, WGL_TEXTURE_RGBA_ARB};
constexpr int kTargetTokens[] = {WGL_NO_TEXTURE_ARB, WGL_TEXTURE_1D_ARB, WGL_TEXTURE_2D_ARB, WGL_TEXTURE_CUBE_MAP_ARB,
                                 WGL_TEXTURE_RECTANGLE_VEK};
constexpr int kBufferTokens[] = {WGL_FRONT_LEFT_ARB, WGL_FRONT_RIGHT_ARB, WGL_BACK_LEFT_ARB, WGL_BACK_RIGHT_ARB};

// Finds the token's place in the table and casts it to the enum: WGL_TEXTURE_2D_ARB is at index 2
// of kTargetTokens, so it gives the enumerator with value 2. An unknown token returns false and
// leaves `value` as it was.
template <class Enum, size_t N>
bool Decode(const int (&tokens)[N], int token, Enum& value) {
  const auto index = std::find(tokens, tokens + N, token) - tokens;
  if (index != N) value = static_cast<Enum>(index);
  return index != N;
}

// The texture target is checked against the size already in `request`, so width and height must be
// set before the first call. A 256x128 request fails with a cube target, and a 1D target needs a
// height of 1.
bool TakeAttribute(int attribute, int value, wp::SurfaceRequest& request, bool& largest) {
  using Target = PbufferTexture::Target;
  PbufferTexture& texture = request.texture;
  switch (attribute) {
    case WGL_PBUFFER_LARGEST_ARB: largest = value > 0; return true;
    case WGL_MIPMAP_TEXTURE_ARB: texture.mipmapped = value > 0; return true;
    case WGL_TEXTURE_FORMAT_ARB: return Decode(kFormatTokens, value, texture.format);
    case WGL_TEXTURE_TARGET_ARB:
      return Decode(kTargetTokens, value, texture.target) &&
             (texture.target != Target::Cube || request.width == request.height) &&
             (texture.target != Target::OneD || request.height == 1);
    default: return false;
  }
}

std::optional<int> QueryAttribute(const wpPbufferSurface& pbuffer, int attribute) {
  const PbufferTexture& texture = pbuffer.texture();
  switch (attribute) {
    case WGL_PBUFFER_WIDTH_ARB: return pbuffer.visual().width;
    case WGL_PBUFFER_HEIGHT_ARB: return pbuffer.visual().height;
    case WGL_PBUFFER_LOST_ARB: return FALSE;
    case WGL_TEXTURE_FORMAT_ARB: return kFormatTokens[static_cast<size_t>(texture.format)];
    case WGL_TEXTURE_TARGET_ARB: return kTargetTokens[static_cast<size_t>(texture.target)];
    case WGL_MIPMAP_TEXTURE_ARB: return texture.mipmapped;
    case WGL_MIPMAP_LEVEL_ARB: return texture.level;
    case WGL_CUBE_MAP_FACE_ARB: return WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + texture.face;
    default: return std::nullopt;
  }
}

/// Runs `operation` (DC, surface) on a pbuffer; an unknown handle fails.
template <class Operation>
auto WithPbuffer(HPBUFFERARB handle, Operation operation) {
  return WithIcd([&](IcdGlobalRecord& icd) {
    // The handle is a key into the table, not a pointer, so an unknown value is only looked up and
    // never dereferenced.
    const auto found = icd.drawables.pbuffers.find(reinterpret_cast<uintptr_t>(handle));
    const HDC dc = found == icd.drawables.pbuffers.end() ? nullptr : found->second.dc.get();
    // The cast relies on the DC's surface being the one that wglCreatePbufferARB entered for it.
    if (const wp::WpSurfaceObject* object = dc ? icd.drawables.find(dc, 0).object() : nullptr)
      return operation(dc, static_cast<wpPbufferSurface&>(object->surface()));
    FailWith(platform::kErrorInvalidHandle);
    return std::invoke_result_t<Operation, HDC, wpPbufferSurface&>();
  });
}

BOOL ChangeTexImage(HPBUFFERARB handle, int buffer, bool (wpPbufferSurface::*change)(wp::BufferSlot)) {
  return WithPbuffer(handle, [&](HDC, wpPbufferSurface& pbuffer) {
    wp::BufferSlot slot{};
    return Decode(kBufferTokens, buffer, slot) && (pbuffer.*change)(slot);
  });
}

}  // namespace

HPBUFFERARB wglCreatePbufferARB(HDC dc, int format, int width, int height, const int* attributes) {
  return reinterpret_cast<HPBUFFERARB>(WithIcd([&](IcdGlobalRecord& icd) -> uintptr_t {
    if (width <= 0 || height <= 0) return FailWith(platform::kErrorInvalidData);
    const PixelFormatList* formats = icd.allFormatsOf(dc);
    const wp::WpConfig* config = formats ? formats->config(format, 0) : nullptr;
    if (!config || !(config->surfaceType & wp::WpConfig::kPbuffer)) return FailWith(platform::kErrorInvalidPixelFormat);

    wp::SurfaceRequest request{.width = width, .height = height};
    bool largest = false;
    for (const int* pair = attributes; pair && pair[0] != 0; pair += 2)
      if (!TakeAttribute(pair[0], pair[1], request, largest)) return FailWith(platform::kErrorInvalidData);
    const wp::WpHandle surface = wp::WpCreatePbufferSurface(formats->display(), *config, request, largest);
    if (!surface) return FailWith(platform::kErrorInvalidData);

    // With a DC of its own, the pbuffer can be given to the ordinary context functions.
    PbufferRecord record{platform::OwnedDc(platform::kDisplayDevice), format};
    // A format past windowFormatCount becomes 1 on the DC, while the record keeps the real number:
    // with 40 window formats, format 52 sets 1 and records 52.
    platform::SetDcPixelFormat(record.dc.get(), format <= formats->windowFormatCount() ? format : 1);
    icd.displays.enter(record.dc.get(), formats->display());
    icd.drawables.enter(0, {&formats->display(), surface, record.dc.get()});
    // The record is moved last, because the lines above still take the DC from it. Incrementing
    // before use keeps a counter that starts at 0 from giving out 0, which would read as a null
    // handle.
    return icd.drawables.pbuffers.emplace(++icd.drawables.lastPbuffer, std::move(record)).first->first;
  }));
}

HDC wglGetPbufferDCARB(HPBUFFERARB pbuffer) {
  return WithPbuffer(pbuffer, [](HDC dc, wpPbufferSurface&) { return dc; });
}

// Only compares the DC with the pbuffer's own; nothing is freed here, and the same DC is handed
// out again by the next wglGetPbufferDCARB.
int wglReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC dc) {
  return WithPbuffer(pbuffer,
                     [&](HDC own, wpPbufferSurface&) { return dc == own || FailWith(platform::kErrorDcNotFound); });
}

BOOL wglDestroyPbufferARB(HPBUFFERARB pbuffer) {
  return WithPbuffer(pbuffer, [&](HDC dc, wpPbufferSurface&) {
    // The surface is looked up by its DC, so it is destroyed before the record that owns the DC is
    // erased.
    const bool destroyed = gIcd->drawables.destroy(dc, 0);
    gIcd->drawables.pbuffers.erase(reinterpret_cast<uintptr_t>(pbuffer));
    gIcd->displays.forgetStaleHandles();
    return destroyed;
  });
}

BOOL wglQueryPbufferARB(HPBUFFERARB handle, int attribute, int* value) {
  return WithPbuffer(handle, [&](HDC, wpPbufferSurface& pbuffer) -> BOOL {
    const auto answer = QueryAttribute(pbuffer, attribute);
    if (!answer || !value) return FailWith(platform::kErrorInvalidData);
    *value = *answer;
    return TRUE;
  });
}

BOOL wglSetPbufferAttribARB(HPBUFFERARB handle, const int* attributes) {
  return WithPbuffer(handle, [&](HDC, wpPbufferSurface& pbuffer) -> BOOL {
    // Starting from the current values keeps whatever the list omits, and working on copies means
    // that a bad pair changes nothing. A repeated attribute takes its last value.
    int level = pbuffer.texture().level;
    int face = pbuffer.texture().face;
    for (const int* pair = attributes; pair && pair[0] != 0; pair += 2) {
      if (pair[0] == WGL_MIPMAP_LEVEL_ARB && pair[1] >= 0) {
        level = pair[1];
      } else if (pair[0] == WGL_CUBE_MAP_FACE_ARB && pair[1] >= WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB &&
                 pair[1] <= WGL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB) {
        // The six face tokens are consecutive, so positive X becomes 0 and negative Z becomes 5.
        face = pair[1] - WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB;
      } else {
        return FailWith(platform::kErrorInvalidData);
      }
    }
    return pbuffer.selectImage(face, level) || FailWith(platform::kErrorInvalidData);
  });
}

BOOL wglBindTexImageARB(HPBUFFERARB pbuffer, int buffer) {
  return ChangeTexImage(pbuffer, buffer, &wpPbufferSurface::bindTexImage);
}

BOOL wglReleaseTexImageARB(HPBUFFERARB pbuffer, int buffer) {
  return ChangeTexImage(pbuffer, buffer, &wpPbufferSurface::releaseTexImage);
}

}  // namespace vek::icd
