/*
 * Implements the WGL extension functions for swap interval, separate read surface and run-time
 * settings, and hands out WGL entry points by name. An application gets their addresses through
 * DrvGetProcAddress, which tries the extension table of the context code first and the WGL table
 * second. The functions that touch driver state run inside WithIcd and act on what the calling
 * thread has current; with nothing current they report failure, zero or null, or do nothing.
 */
#include "icd/wgl/wgl_extensions.h"

#include <string_view>

#include "config/read/settings_file.h"
#include "context/dispatch/extension_entries.h"
#include "context/dispatch/icd_handle.h"
#include "context/table/driver_exports.h"
#include "icd/binding.h"
#include "platform/process.h"
#include "wp/surface/surface.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::icd {

using wp::WpThreadState;

namespace {

// Applications search for a name with the blank after it, so the last name has one too.
const char* wglGetExtensionsStringEXT() {
  // A fixed list, the same for every DC. It is kept apart from the function table below, so a new
  // extension with functions needs an entry in both. The pieces are joined as they stand, so each
  // must end with a blank.
  return "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_VEK_pixel_format_float WGL_ARB_multisample "
         "WGL_EXT_swap_control WGL_ARB_pbuffer WGL_ARB_render_texture WGL_ARB_make_current_read "
         "WGL_EXT_extensions_string WGL_ARB_buffer_region WGL_EXT_framebuffer_sRGB WGL_VEK_render_texture_rectangle "
         "WGL_EXT_pixel_format_packed_float ";
}

const char* wglGetExtensionsStringARB(HDC) { return wglGetExtensionsStringEXT(); }

BOOL wglSwapIntervalEXT(int interval) {
  return WithIcd([&](IcdGlobalRecord&) {
    // FailWith returns 0, and the comparison turns that into false, so that every return of the
    // lambda has type bool. An interval of 0 is accepted.
    if (interval < 0) return FailWith(platform::kErrorInvalidData) != 0;
    const WpThreadState& thread = wp::GetWpThreadState();
    if (!thread.draw) return false;
    wp::wpSurface& surface = thread.draw->surface();
    // Another thread that has the surface current may be presenting it.
    const std::lock_guard lock(surface.frameLock());
    surface.pacing().setInterval(interval);
    return true;
  });
}

int wglGetSwapIntervalEXT() {
  return WithIcd([](IcdGlobalRecord&) {
    const WpThreadState& thread = wp::GetWpThreadState();
    return thread.draw ? thread.draw->surface().pacing().interval() : 0;
  });
}

// Rebinds the surfaces of a context directly in the window platform, without the runtime. Both DCs
// are looked up on the context's own layer plane. Despite the name, it takes whatever drawable
// findOrCreate yields, windows included.
bool SwitchToPbuffer(IcdGlobalRecord& icd, HDC drawDc, HDC readDc, wp::WpHandle id) {
  const context::IcdContextHandle* handle = FindIcdContextHandle(icd, drawDc, id);
  if (!handle) return false;
  const Drawable draw = icd.drawables.findOrCreate(icd, drawDc, handle->layerPlane);
  const Drawable read = icd.drawables.findOrCreate(icd, readDc, handle->layerPlane);
  return draw && wp::WpCheckMakeContextCurrent(*draw.display, draw.surface, read.surface, id);
}

/// The runtime must learn of a change of context, so that goes through its wglMakeCurrent, which comes back into the
/// driver on this thread.
BOOL wglMakeContextCurrentARB(HDC draw, HDC read, HGLRC context) {
  // The entry lock stays held across the runtime's call, so it has to admit the same thread again.
  return WithIcd([&](IcdGlobalRecord& icd) {
    using platform::FindModuleFunction;
    using platform::kRuntimeModule;
    // Looked up once and kept for the life of the library, a failed lookup included.
    static const auto makeCurrent = FindModuleFunction<decltype(wglMakeCurrent)>(kRuntimeModule, "wglMakeCurrent");
    static const auto current =
        FindModuleFunction<decltype(wglGetCurrentContext)>(kRuntimeModule, "wglGetCurrentContext");
    if (!makeCurrent || !current) return false;
    // Releasing comes before the display check, because the DCs need not match when no context is
    // to be bound.
    if (!context) return makeCurrent(draw, nullptr) != FALSE;
    if (icd.displayOf(draw) != icd.displayOf(read)) return FailWith(ERROR_INCOMPATIBLE_DEVICE_CONTEXTS_ARB) != 0;

    const wp::WpHandle id = icd.contexts.idOf(context);
    // When the context is current already, the runtime has nothing to learn and only the surfaces
    // change. If that fails, the full route below is tried.
    if (current() == context && SwitchToPbuffer(icd, draw, read, id)) return true;
    // The runtime's function takes one DC, which serves for drawing and reading alike. A different
    // read DC therefore needs a second binding, after the runtime has accepted the context.
    return makeCurrent(draw, context) && (draw == read || BindContext(icd, draw, read, id));
  });
}

HDC wglGetCurrentReadDCARB() {
  return WithIcd([](IcdGlobalRecord& icd) {
    const WpThreadState& thread = wp::GetWpThreadState();
    // Gives the DC that first named the surface, which may differ from the one passed to
    // make-current when a window has several.
    return thread.read ? icd.drawables.dcOf(thread.read->handle()) : nullptr;
  });
}

// Starts from a copy of the live settings, so the file need not name them all. The record's
// loadedSettings stay as they were, so format lists built later still follow the settings from
// attach.
void wglUpdateRuntimeConfigVEK(const char* path) {
  WithIcd([&](IcdGlobalRecord&) {
    const WpThreadState& thread = wp::GetWpThreadState();
    if (!path || !thread.display) return;
    config::SettingsRecord settings = config::LiveSettings;
    config::ReadSettingsFile(path, settings, config::Absent::Keep);
    thread.display->applySettings(settings);
  });
}

PROC FindWglExtensionProc(std::string_view name) {
#define VEK_WGL(function) \
  { #function, reinterpret_cast < PROC>(function) }
  static const std::pair<std::string_view, PROC> kFunctions[] = {
      VEK_WGL(wglGetExtensionsStringARB), VEK_WGL(wglGetExtensionsStringEXT),    VEK_WGL(wglSwapIntervalEXT),
      VEK_WGL(wglGetSwapIntervalEXT),     VEK_WGL(wglGetPixelFormatAttribivARB), VEK_WGL(wglGetPixelFormatAttribfvARB),
      VEK_WGL(wglChoosePixelFormatARB),   VEK_WGL(wglCreatePbufferARB),          VEK_WGL(wglGetPbufferDCARB),
      VEK_WGL(wglReleasePbufferDCARB),    VEK_WGL(wglDestroyPbufferARB),         VEK_WGL(wglQueryPbufferARB),
      VEK_WGL(wglSetPbufferAttribARB),    VEK_WGL(wglBindTexImageARB),           VEK_WGL(wglReleaseTexImageARB),
      VEK_WGL(wglCreateBufferRegionARB),  VEK_WGL(wglDeleteBufferRegionARB),     VEK_WGL(wglSaveBufferRegionARB),
      VEK_WGL(wglRestoreBufferRegionARB), VEK_WGL(wglMakeContextCurrentARB),     VEK_WGL(wglGetCurrentReadDCARB),
      VEK_WGL(wglUpdateRuntimeConfigVEK),
  };
#undef VEK_WGL
  // The match is exact, case included: "wglswapintervalext" finds nothing and gives null.
  for (const auto& [known, function] : kFunctions)
    if (known == name) return function;
  return nullptr;
}

}  // namespace
}  // namespace vek::icd

PROC DrvGetProcAddress(const char* name) {
  // Must precede the lookup, since a string_view cannot be made from a null pointer.
  if (!name) return nullptr;
  return vek::icd::WithIcd([&](vek::icd::IcdGlobalRecord&) {
    const auto entry = vek::context::FindExtensionProc(name);
    return entry ? reinterpret_cast<PROC>(entry) : vek::icd::FindWglExtensionProc(name);
  });
}
