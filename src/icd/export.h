#pragma once

/// Marks a function that the library exports; exports.map must list it too.
#define VEK_EXPORT extern "C" [[gnu::visibility("default")]]
