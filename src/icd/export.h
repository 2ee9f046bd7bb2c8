#pragma once

/// Marks a function that the library exports; src/driver_exports.map must list it too.
#define VEK_EXPORT extern "C" [[gnu::visibility("default")]]
