#pragma once

namespace vek {

[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

}  // namespace vek

/// States an invariant of our own code; never a check of the application's input. Compiled but not evaluated in the
/// optimised build.
#ifdef NDEBUG
#define VEK_ASSERT(...) static_cast<void>(false && (__VA_ARGS__))
#else
#define VEK_ASSERT(...) ((__VA_ARGS__) ? void() : ::vek::AssertionFailed(#__VA_ARGS__, __FILE__, __LINE__))
#endif
