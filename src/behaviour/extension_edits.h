#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gl/app_hook_object.h"

namespace vek::behaviour {

/// The text goes in front, even if the string names the same extension further on.
void PrependExtension(std::string& extensions, std::string_view text);
/// Takes out the first occurrence of `name`, which carries its trailing blank; nothing when there is none.
void RemoveExtension(std::string& extensions, std::string_view name);
/// Cuts a string of more than `limit` characters after the last blank at or before index `limit`, so that it ends with
/// a whole name; with no blank there, only the first character stays.
void TruncateExtensions(std::string& extensions, size_t limit);

/// Edits a context's extension string for the applications that cannot take it whole: some copy it into a fixed buffer,
/// some choose their road by the first names that they find. Each name in the string is followed by a blank.
void TrimAppExtensions(std::string& extensions);

}  // namespace vek::behaviour
