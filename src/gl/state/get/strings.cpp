/*
 * Answers the string queries of a context. `GetStringCore` passes the name to `FindString`, which
 * returns a constant, the current program error string, or text built on demand. The renderer,
 * version and extension strings are cached in `state.strings`, where an empty string means not
 * built yet, so once they are filled, later changes to the settings don't show in them. The
 * extension list joins a fixed table with names that depend on the device and the settings, and an
 * application hook may edit the joined text.
 */
#include "gl/state/get/strings.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "config/application.h"
#include "config/settings.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "gl/app_hook_object.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using device::DeviceProperty;

namespace {

constexpr char kVendor[] = "Vek Graphics";
constexpr char kShadingLanguageVersion[] = "1.20";

// Offered whatever the device and the settings are; a name that depends on either goes into
// `conditional` in `ListExtensions`. The order here doesn't affect the result, which is sorted
// after the two lists are joined.
constexpr std::string_view kCommonExtensions[] = {
    "GL_ARB_depth_texture",
    "GL_ARB_draw_buffers",
    "GL_ARB_fragment_program",
    "GL_ARB_fragment_shader",
    "GL_ARB_multisample",
    "GL_ARB_multitexture",
    "GL_ARB_occlusion_query",
    "GL_ARB_pixel_buffer_object",
    "GL_ARB_point_parameters",
    "GL_ARB_point_sprite",
    "GL_ARB_shader_objects",
    "GL_ARB_shading_language_100",
    "GL_ARB_shadow",
    "GL_ARB_shadow_ambient",
    "GL_ARB_texture_border_clamp",
    "GL_ARB_texture_compression",
    "GL_ARB_texture_cube_map",
    "GL_ARB_texture_env_add",
    "GL_ARB_texture_env_combine",
    "GL_ARB_texture_env_crossbar",
    "GL_ARB_texture_env_dot3",
    "GL_ARB_texture_float",
    "GL_ARB_texture_mirrored_repeat",
    "GL_ARB_texture_rectangle",
    "GL_ARB_transpose_matrix",
    "GL_ARB_vertex_buffer_object",
    "GL_ARB_vertex_program",
    "GL_ARB_vertex_shader",
    "GL_ARB_window_pos",
    "GL_EXT_abgr",
    "GL_EXT_bgra",
    "GL_EXT_blend_color",
    "GL_EXT_blend_func_separate",
    "GL_EXT_blend_minmax",
    "GL_EXT_blend_subtract",
    "GL_EXT_compiled_vertex_array",
    "GL_EXT_copy_texture",
    "GL_EXT_draw_range_elements",
    "GL_EXT_fog_coord",
    "GL_EXT_framebuffer_blit",
    "GL_EXT_framebuffer_object",
    "GL_EXT_gpu_program_parameters",
    "GL_EXT_multi_draw_arrays",
    "GL_EXT_packed_depth_stencil",
    "GL_EXT_packed_pixels",
    "GL_EXT_point_parameters",
    "GL_EXT_rescale_normal",
    "GL_EXT_secondary_color",
    "GL_EXT_separate_specular_color",
    "GL_EXT_shadow_funcs",
    "GL_EXT_stencil_wrap",
    "GL_EXT_subtexture",
    "GL_EXT_texgen_reflection",
    "GL_EXT_texture3D",
    "GL_EXT_texture_compression_s3tc",
    "GL_EXT_texture_cube_map",
    "GL_EXT_texture_edge_clamp",
    "GL_EXT_texture_env_add",
    "GL_EXT_texture_env_combine",
    "GL_EXT_texture_env_dot3",
    "GL_EXT_texture_filter_anisotropic",
    "GL_EXT_texture_lod_bias",
    "GL_EXT_texture_mirror_clamp",
    "GL_EXT_texture_object",
    "GL_EXT_texture_rectangle",
    "GL_EXT_texture_sRGB",
    "GL_EXT_vertex_array",
    "GL_KTX_buffer_region",
    "GL_NV_blend_square",
    "GL_NV_texgen_reflection",
    "GL_QEL_performance_monitor",
    "GL_SGIS_generate_mipmap",
    "GL_SGIS_texture_edge_clamp",
    "GL_SGIS_texture_lod",
    "GL_VEK_draw_buffers",
    "GL_VEK_envmap_bumpmap",
    "GL_VEK_fragment_shader",
    "GL_VEK_meminfo",
    "GL_VEK_separate_stencil",
    "GL_VEK_texture_env_combine3",
    "GL_VEK_texture_float",
    "WGL_EXT_swap_control",
};

// The views point at string literals, so they stay valid after the local `conditional` array is
// gone.
std::vector<std::string_view> ListExtensions(device::HwContext& hw) {
  const auto has = [&](DeviceProperty property) { return device::QueryDeviceProperty(hw, property) != 0; };
  const hw::TextureCaps& textures = hw.caps().texture;
  // Each name is paired with the outcome of its test, worked out anew on every call. Textures of
  // any size need both wrapping and mipmaps from the device: one without the other leaves the name
  // out.
  const std::pair<std::string_view, bool> conditional[] = {
      {"GL_ARB_texture_non_power_of_two", textures.anySizeWraps && textures.anySizeMipmaps},
      {"GL_VEK_texture_compression_qvc", has(device::FormatProperty(SurfaceFormat::Vek2N))},
      {"GL_WIN_swap_hint", !config::CurrentSettings.HideSwapHint},
      // The software renderer writes every sample of a pixel alike: where it draws everything, it has none to offer.
      {"GL_EXT_framebuffer_multisample", !config::CurrentSettings.pickSoftwareICD},
      {"GL_EXT_framebuffer_sRGB", has(DeviceProperty::SrgbFramebuffer)},
      {"GL_EXT_packed_float", has(device::FormatProperty(SurfaceFormat::R11FG11FB10F))},
      {"GL_EXT_texture_shared_exponent", has(device::FormatProperty(SurfaceFormat::Rgb9E5))},
      {"GL_QELX_vertex_shader_tessellator", has(DeviceProperty::Tessellator)},
  };
  std::vector<std::string_view> names(std::begin(kCommonExtensions), std::end(kCommonExtensions));
  for (const auto& [name, supported] : conditional)
    if (supported) names.push_back(name);
  // The supported names were appended at the end, so the whole list needs sorting. The order is by
  // character code: `GL_QELX_vertex_shader_tessellator` comes before `GL_QEL_performance_monitor`,
  // because 'X' is below '_'.
  std::ranges::sort(names);
  return names;
}

// Puts the version number first, then the optional tags, then the suffix. With shared window
// buffers and `TagVersionString` both on, an application outside the two special cases gets
// "2.1.7660 Tarnel (TESK) Release".
const std::string& BuildVersionString(GLStateRecord& state) {
  std::string& version = state.strings.version;
  if (!version.empty()) return version;
  const bool wantsOldVersion = config::ApplicationId == config::Application::TheValley ||
                               config::ApplicationId == config::Application::SbzEngine;
  // From here the cached string is no longer empty, so the tags below must be added in this same
  // call; a later call returns before reaching them.
  version = wantsOldVersion ? "1.5.7660" : "2.1.7660";
  // Only workstation boards share their window buffers.
  if (device::QueryDeviceProperty(*state.links.hw, DeviceProperty::SharedWindowBuffers)) version += " Tarnel";
  if (config::CurrentSettings.TagVersionString) version += " (TESK)";
  return version += " Release";
}

// The pointers lead to constants or into strings owned by the state record, so the caller must not
// free them. One into a record string holds only until that string is changed or destroyed. An
// unknown name records GL_INVALID_ENUM and gives null.
const char* FindString(GLStateRecord& state, GLenum name) {
  switch (name) {
    case GL_VENDOR: return kVendor;
    case GL_RENDERER:
      if (state.strings.renderer.empty())
        state.strings.renderer = device::GetDeviceString(*state.links.hw, device::DeviceString::Renderer);
      return state.strings.renderer.c_str();
    case GL_VERSION: return BuildVersionString(state).c_str();
    case GL_EXTENSIONS: return BuildExtensionString(state).c_str();
    case GL_SHADING_LANGUAGE_VERSION: return kShadingLanguageVersion;
    case GL_PROGRAM_ERROR_STRING_ARB: return state.program.errorString.c_str();
    default: RecordGLError(state, GL_INVALID_ENUM); return nullptr;
  }
}

}  // namespace

const std::string& BuildExtensionString(GLStateRecord& state) {
  std::string& extensions = state.strings.extensions;
  if (!extensions.empty()) return extensions;
  for (std::string_view name : ListExtensions(*state.links.hw)) extensions.append(name).push_back(' ');
  // Both the hook context and its function may be null. The hook edits the cached string itself,
  // after sorting, so its changes are kept and what it adds stays where it puts it.
  if (const AppHookContext* hooks = state.links.hooks; hooks && hooks->editExtensions)
    hooks->editExtensions(extensions);
  return extensions;
}

// The cast changes only the character type; the null of an unknown name passes through.
const GLubyte* GetStringCore(GLStateRecord& state, GLenum name) {
  return reinterpret_cast<const GLubyte*>(FindString(state, name));
}

}  // namespace vek::gl
