/*
 * Picks edits by application id and applies them in place to the extension string passed in;
 * nothing changes when the BrevikAI setting is 0 or the application has no case.
 */
#include "behaviour/extension_edits.h"

#include "config/application.h"
#include "config/settings.h"

namespace vek::behaviour {

using config::Application;

void PrependExtension(std::string& extensions, std::string_view text) { extensions.insert(0, text); }

void RemoveExtension(std::string& extensions, std::string_view name) {
  if (const size_t at = extensions.find(name); at != extensions.npos) extensions.erase(at, name.size());
}

void TruncateExtensions(std::string& extensions, size_t limit) {
  if (extensions.size() <= limit) return;
  // Index 6 exists when the limit is 6 because the string is longer than that. For "GL_A GL_B "
  // the scan stops at the blank at index 4 and leaves "GL_A ".
  size_t at = limit;
  while (at > 0 && extensions[at] != ' ') --at;
  extensions.resize(at + 1);
}

void TrimAppExtensions(std::string& extensions) {
  constexpr std::string_view kVertexShader = "GL_EXT_vertex_shader ";
  if (config::CurrentSettings.BrevikAI == 0) return;
  switch (config::ApplicationId) {
    case Application::NwMain: return PrependExtension(extensions, kVertexShader);
    case Application::CityOfHeroes:
      PrependExtension(extensions, kVertexShader);
      // The trailing blank keeps a longer name with the same beginning from matching.
      return RemoveExtension(extensions, "GL_ARB_texture_non_power_of_two ");
    case Application::Etqw: return RemoveExtension(extensions, "GL_EXT_packed_depth_stencil ");
    case Application::Glaze: return TruncateExtensions(extensions, 256);
    case Application::ExerciZer: return TruncateExtensions(extensions, 1024);
    default: return;
  }
}

}  // namespace vek::behaviour
