/*
 * Declares the WGL extension entry points for pixel formats, pbuffers and buffer regions. A format
 * number from the first group is what wglCreatePbufferARB takes. The handle that it returns then
 * goes to the other pbuffer calls, until wglDestroyPbufferARB ends it.
 */
#pragma once

#include "vek/wgl.h"

/// The functions that applications fetch with wglGetProcAddress.
namespace vek::icd {

BOOL wglGetPixelFormatAttribivARB(HDC dc, int format, int layerPlane, UINT count, const int* attributes, int* values);
BOOL wglGetPixelFormatAttribfvARB(HDC dc, int format, int layerPlane, UINT count, const int* attributes, float* values);
// `count` is required, while `formats` may be null; the count written is never more than
// `capacity`.
BOOL wglChoosePixelFormatARB(HDC dc, const int* integerAttributes, const float* floatAttributes, UINT capacity,
                             int* formats, UINT* count);

HPBUFFERARB wglCreatePbufferARB(HDC dc, int format, int width, int height, const int* attributes);
HDC wglGetPbufferDCARB(HPBUFFERARB pbuffer);
int wglReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC dc);
BOOL wglDestroyPbufferARB(HPBUFFERARB pbuffer);
BOOL wglQueryPbufferARB(HPBUFFERARB pbuffer, int attribute, int* value);
BOOL wglSetPbufferAttribARB(HPBUFFERARB pbuffer, const int* attributes);
BOOL wglBindTexImageARB(HPBUFFERARB pbuffer, int buffer);
BOOL wglReleaseTexImageARB(HPBUFFERARB pbuffer, int buffer);

HANDLE wglCreateBufferRegionARB(HDC dc, int layerPlane, UINT type);
void wglDeleteBufferRegionARB(HANDLE region);
BOOL wglSaveBufferRegionARB(HANDLE region, int x, int y, int width, int height);
BOOL wglRestoreBufferRegionARB(HANDLE region, int x, int y, int width, int height, int sourceX, int sourceY);

}  // namespace vek::icd
