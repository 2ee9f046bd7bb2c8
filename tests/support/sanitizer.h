#pragma once

// Whether the address or the thread sanitizer watches this build: GCC says so with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_UNDER_A_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_UNDER_A_SANITIZER 1
#endif
#endif
