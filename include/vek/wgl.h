/* Pixel formats, OpenGL contexts and buffer swaps. A failing function sets the code that GetLastError reads. */
#ifndef VEK_WGL_H
#define VEK_WGL_H

#include <stdint.h>

#include "vek/window.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An int, not a C++ bool: a call may report success with any nonzero value, so test it against
   zero rather than comparing it with TRUE. */
typedef int BOOL;
typedef unsigned int UINT;
/* Red sits in the lowest byte, then green, then blue: 0x000000FF is pure red and 0x00FF0000 pure
   blue. */
typedef uint32_t COLORREF;
typedef void* HANDLE;
/* The struct stays incomplete here, so a program can hold and pass a context but not look inside
   it. */
typedef struct VekContext* HGLRC;
typedef struct VekPbuffer* HPBUFFERARB;
/* A placeholder signature. Cast the pointer to the function's exact PFN type before calling it,
   because a call through the wrong type is undefined. */
typedef void (*PROC)(void);

#define FALSE 0
#define TRUE 1

/* The field order leaves no padding: two 16-bit fields and the flags take 8 bytes, the twenty
   single bytes end at 28, and three 32-bit masks make 40. Adding or reordering fields changes the
   layout that callers announce in nSize. */
typedef struct PIXELFORMATDESCRIPTOR {
  uint16_t nSize, nVersion;
  uint32_t dwFlags;
  uint8_t iPixelType, cColorBits;
  uint8_t cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift, cAlphaBits, cAlphaShift;
  uint8_t cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  uint8_t cDepthBits, cStencilBits, cAuxBuffers;
  uint8_t iLayerType;
  uint8_t bReserved; /* The number of overlay planes in the low four bits, of underlay planes in the high four. */
  uint32_t dwLayerMask, dwVisibleMask, dwDamageMask;
} PIXELFORMATDESCRIPTOR;

/* It matches PIXELFORMATDESCRIPTOR up to cStencilBits, at byte 25. The plane number follows where
   the other has its layer type, and the colour at byte 28 brings the size to 32. */
typedef struct LAYERPLANEDESCRIPTOR {
  uint16_t nSize, nVersion;
  uint32_t dwFlags;
  uint8_t iPixelType, cColorBits;
  uint8_t cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift, cAlphaBits, cAlphaShift;
  uint8_t cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  uint8_t cDepthBits, cStencilBits, cAuxBuffers;
  uint8_t iLayerPlane, bReserved;
  COLORREF crTransparent;
} LAYERPLANEDESCRIPTOR;

/* Bits to be combined in dwFlags. A double-buffered OpenGL window asks for 0x1 | 0x4 | 0x20 =
   0x25. */
#define PFD_DOUBLEBUFFER 0x1
#define PFD_STEREO 0x2
#define PFD_DRAW_TO_WINDOW 0x4
#define PFD_DRAW_TO_BITMAP 0x8
#define PFD_SUPPORT_GDI 0x10
#define PFD_SUPPORT_OPENGL 0x20
#define PFD_GENERIC_FORMAT 0x40
#define PFD_NEED_PALETTE 0x80
#define PFD_NEED_SYSTEM_PALETTE 0x100
#define PFD_SWAP_EXCHANGE 0x200
#define PFD_SWAP_COPY 0x400
#define PFD_SWAP_LAYER_BUFFERS 0x800
#define PFD_GENERIC_ACCELERATED 0x1000
/* The DONTCARE bits belong in a request to ChoosePixelFormat, where they lift a requirement; they
   do not describe a property of a format. */
#define PFD_DEPTH_DONTCARE 0x20000000
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000
#define PFD_STEREO_DONTCARE 0x80000000
/* Values of iPixelType, not bits. RGBA is 0, so compare for equality; a test with & could not find
   it. */
#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0

/* Planes for wglSwapLayerBuffers, combined as bits. Overlays count up from bit 1 and underlays
   from bit 16, so 0x10001 names the main plane and the first underlay. */
#define WGL_SWAP_MAIN_PLANE 0x1
#define WGL_SWAP_OVERLAY1 0x2
#define WGL_SWAP_UNDERLAY1 0x10000

/* Formats are numbered from 1: the driver's, then a few generic ones, for which no context can be made. */
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* wanted);
/* Returns the highest format number. The descriptor may be NULL. */
int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor);
/* A window's format is set once. */
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
/* Returns 0 when the window has no format yet, which is unambiguous because formats are numbered
   from 1. */
int GetPixelFormat(HDC dc);
BOOL SwapBuffers(HDC dc);

/* The DC's pixel format has to be set first, since the context is made for that format. */
HGLRC wglCreateContext(HDC dc);
/* Plane 0 is the main plane, positive numbers are overlays and negative ones underlays. */
HGLRC wglCreateLayerContext(HDC dc, int layerPlane);
BOOL wglDeleteContext(HGLRC context);
/* A NULL context releases the current one. A context is current on at most one thread. */
BOOL wglMakeCurrent(HDC dc, HGLRC context);
/* NULL when the calling thread has no current context; another thread's context does not show
   here. */
HGLRC wglGetCurrentContext(void);
HDC wglGetCurrentDC(void);
/* The joining context must not have any objects yet. */
BOOL wglShareLists(HGLRC source, HGLRC joining);
/* The mask takes the same attribute group bits as glPushAttrib, and only those groups are copied. */
BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT attributeMask);
/* Needs a current context. The pointer then serves every context. */
PROC wglGetProcAddress(const char* name);

BOOL wglSwapBuffers(HDC dc);
BOOL wglSwapLayerBuffers(HDC dc, UINT planes);
BOOL wglDescribeLayerPlane(HDC dc, int format, int layerPlane, UINT size, LAYERPLANEDESCRIPTOR* descriptor);
/* The palette functions return the number of entries handled, so 0 means failure, unlike the BOOL
   results around them. */
int wglSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, const COLORREF* colors);
int wglGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colors);
BOOL wglRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize);

/* Extensions, fetched with wglGetProcAddress. */
typedef const char* (*PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC dc);
typedef const char* (*PFNWGLGETEXTENSIONSSTRINGEXTPROC)(void);
/* The interval is the least number of vertical blanks between swaps; 0 swaps without waiting. */
typedef BOOL (*PFNWGLSWAPINTERVALEXTPROC)(int interval);
typedef int (*PFNWGLGETSWAPINTERVALEXTPROC)(void);
/* Here count gives the length of both arrays, so the attribute list needs no terminating 0, and
   values must have room for count results. */
typedef BOOL (*PFNWGLGETPIXELFORMATATTRIBIVARBPROC)(HDC dc, int format, int layerPlane, UINT count,
                                                    const int* attributes, int* values);
typedef BOOL (*PFNWGLGETPIXELFORMATATTRIBFVARBPROC)(HDC dc, int format, int layerPlane, UINT count,
                                                    const int* attributes, float* values);
/* Both attribute lists are name and value pairs ended by a 0 name. TRUE with a count of 0 means
   that the search worked but nothing matched, so check the count before reading formats[0]. */
typedef BOOL (*PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC dc, const int* integerAttributes, const float* floatAttributes,
                                               UINT capacity, int* formats, UINT* count);
/* The list is pairs ended by 0. With WGL_PBUFFER_LARGEST_ARB the result can be smaller than asked
   for, so query the width and height afterwards. */
typedef HPBUFFERARB (*PFNWGLCREATEPBUFFERARBPROC)(HDC dc, int format, int width, int height, const int* attributes);
typedef HDC (*PFNWGLGETPBUFFERDCARBPROC)(HPBUFFERARB pbuffer);
/* A pbuffer's DC goes back through this function, not through ReleaseDC, which takes a window. */
typedef int (*PFNWGLRELEASEPBUFFERDCARBPROC)(HPBUFFERARB pbuffer, HDC dc);
typedef BOOL (*PFNWGLDESTROYPBUFFERARBPROC)(HPBUFFERARB pbuffer);
typedef BOOL (*PFNWGLQUERYPBUFFERARBPROC)(HPBUFFERARB pbuffer, int attribute, int* value);
typedef BOOL (*PFNWGLSETPBUFFERATTRIBARBPROC)(HPBUFFERARB pbuffer, const int* attributes);
/* The buffer becomes the image of the currently bound texture and must be released again before
   the pbuffer is drawn to. */
typedef BOOL (*PFNWGLBINDTEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
typedef BOOL (*PFNWGLRELEASETEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
/* The type is a mask of the BUFFER_BIT values at the end of the WGL constants; colour and depth
   together are 0x2 | 0x4 = 0x6. */
typedef HANDLE (*PFNWGLCREATEBUFFERREGIONARBPROC)(HDC dc, int layerPlane, UINT type);
typedef void (*PFNWGLDELETEBUFFERREGIONARBPROC)(HANDLE region);
typedef BOOL (*PFNWGLSAVEBUFFERREGIONARBPROC)(HANDLE region, int x, int y, int width, int height);
typedef BOOL (*PFNWGLRESTOREBUFFERREGIONARBPROC)(HANDLE region, int x, int y, int width, int height, int sourceX,
                                                 int sourceY);
typedef BOOL (*PFNWGLMAKECONTEXTCURRENTARBPROC)(HDC draw, HDC read, HGLRC context);
typedef HDC (*PFNWGLGETCURRENTREADDCARBPROC)(void);
typedef void (*PFNWGLUPDATERUNTIMECONFIGVEKPROC)(const char* registryKey);

#define WGL_NUMBER_PIXEL_FORMATS_ARB 0x2000
#define WGL_DRAW_TO_WINDOW_ARB 0x2001
#define WGL_DRAW_TO_BITMAP_ARB 0x2002
#define WGL_ACCELERATION_ARB 0x2003
#define WGL_NEED_PALETTE_ARB 0x2004
#define WGL_NEED_SYSTEM_PALETTE_ARB 0x2005
#define WGL_SWAP_LAYER_BUFFERS_ARB 0x2006
#define WGL_SWAP_METHOD_ARB 0x2007
#define WGL_NUMBER_OVERLAYS_ARB 0x2008
#define WGL_NUMBER_UNDERLAYS_ARB 0x2009
#define WGL_TRANSPARENT_ARB 0x200A
#define WGL_SHARE_DEPTH_ARB 0x200C
#define WGL_SHARE_STENCIL_ARB 0x200D
#define WGL_SHARE_ACCUM_ARB 0x200E
#define WGL_SUPPORT_GDI_ARB 0x200F
#define WGL_SUPPORT_OPENGL_ARB 0x2010
#define WGL_DOUBLE_BUFFER_ARB 0x2011
#define WGL_STEREO_ARB 0x2012
#define WGL_PIXEL_TYPE_ARB 0x2013
#define WGL_COLOR_BITS_ARB 0x2014
#define WGL_RED_BITS_ARB 0x2015
#define WGL_RED_SHIFT_ARB 0x2016
#define WGL_GREEN_BITS_ARB 0x2017
#define WGL_GREEN_SHIFT_ARB 0x2018
#define WGL_BLUE_BITS_ARB 0x2019
#define WGL_BLUE_SHIFT_ARB 0x201A
#define WGL_ALPHA_BITS_ARB 0x201B
#define WGL_ALPHA_SHIFT_ARB 0x201C
#define WGL_ACCUM_BITS_ARB 0x201D
#define WGL_ACCUM_RED_BITS_ARB 0x201E
#define WGL_ACCUM_GREEN_BITS_ARB 0x201F
#define WGL_ACCUM_BLUE_BITS_ARB 0x2020
#define WGL_ACCUM_ALPHA_BITS_ARB 0x2021
#define WGL_DEPTH_BITS_ARB 0x2022
#define WGL_STENCIL_BITS_ARB 0x2023
#define WGL_AUX_BUFFERS_ARB 0x2024
/* These are values that WGL_ACCELERATION_ARB can have, not attributes of their own, though they
   share the numbering. The swap methods and pixel types after them work the same way. */
#define WGL_NO_ACCELERATION_ARB 0x2025
#define WGL_GENERIC_ACCELERATION_ARB 0x2026
#define WGL_FULL_ACCELERATION_ARB 0x2027
#define WGL_SWAP_EXCHANGE_ARB 0x2028
#define WGL_SWAP_COPY_ARB 0x2029
#define WGL_SWAP_UNDEFINED_ARB 0x202A
#define WGL_TYPE_RGBA_ARB 0x202B
#define WGL_TYPE_COLORINDEX_ARB 0x202C
#define WGL_DRAW_TO_PBUFFER_ARB 0x202D
#define WGL_MAX_PBUFFER_PIXELS_ARB 0x202E
#define WGL_MAX_PBUFFER_WIDTH_ARB 0x202F
#define WGL_MAX_PBUFFER_HEIGHT_ARB 0x2030
#define WGL_PBUFFER_LARGEST_ARB 0x2033
#define WGL_PBUFFER_WIDTH_ARB 0x2034
#define WGL_PBUFFER_HEIGHT_ARB 0x2035
#define WGL_PBUFFER_LOST_ARB 0x2036
#define WGL_TRANSPARENT_RED_VALUE_ARB 0x2037
#define WGL_TRANSPARENT_GREEN_VALUE_ARB 0x2038
#define WGL_TRANSPARENT_BLUE_VALUE_ARB 0x2039
#define WGL_TRANSPARENT_ALPHA_VALUE_ARB 0x203A
#define WGL_TRANSPARENT_INDEX_VALUE_ARB 0x203B
#define WGL_SAMPLE_BUFFERS_ARB 0x2041
#define WGL_SAMPLES_ARB 0x2042
#define WGL_BIND_TO_TEXTURE_RGB_ARB 0x2070
#define WGL_BIND_TO_TEXTURE_RGBA_ARB 0x2071
#define WGL_TEXTURE_FORMAT_ARB 0x2072
#define WGL_TEXTURE_TARGET_ARB 0x2073
#define WGL_MIPMAP_TEXTURE_ARB 0x2074
#define WGL_TEXTURE_RGB_ARB 0x2075
#define WGL_TEXTURE_RGBA_ARB 0x2076
#define WGL_NO_TEXTURE_ARB 0x2077
#define WGL_TEXTURE_CUBE_MAP_ARB 0x2078
#define WGL_TEXTURE_1D_ARB 0x2079
#define WGL_TEXTURE_2D_ARB 0x207A
#define WGL_MIPMAP_LEVEL_ARB 0x207B
#define WGL_CUBE_MAP_FACE_ARB 0x207C
/* The faces run +X, -X, +Y, -Y, +Z, -Z, in the same order as OpenGL's cube map targets, so a face
   index can be added to this value: face 3 is 0x2080, negative Y. */
#define WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB 0x207D
#define WGL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB 0x207E
#define WGL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB 0x207F
#define WGL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB 0x2080
#define WGL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB 0x2081
#define WGL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB 0x2082
#define WGL_FRONT_LEFT_ARB 0x2083
#define WGL_FRONT_RIGHT_ARB 0x2084
#define WGL_BACK_LEFT_ARB 0x2085
#define WGL_BACK_RIGHT_ARB 0x2086
/* Auxiliary buffer n is this value plus n, up to 9 at 0x2090. */
#define WGL_AUX0_ARB 0x2087
#define WGL_AUX1_ARB 0x2088
#define WGL_AUX2_ARB 0x2089
#define WGL_AUX3_ARB 0x208A
#define WGL_AUX4_ARB 0x208B
#define WGL_AUX5_ARB 0x208C
#define WGL_AUX6_ARB 0x208D
#define WGL_AUX7_ARB 0x208E
#define WGL_AUX8_ARB 0x208F
#define WGL_AUX9_ARB 0x2090
#define WGL_TYPE_RGBA_UNSIGNED_FLOAT_EXT 0x20A8
#define WGL_FRAMEBUFFER_SRGB_CAPABLE_EXT 0x20A9
#define WGL_TYPE_RGBA_FLOAT_ARB 0x21A0
/* The same number as the ARB name above, so a switch cannot have a case for both. */
#define WGL_TYPE_RGBA_FLOAT_VEK 0x21A0
#define WGL_TEXTURE_RECTANGLE_VEK 0x21A5
#define WGL_FRONT_COLOR_BUFFER_BIT_ARB 0x1
#define WGL_BACK_COLOR_BUFFER_BIT_ARB 0x2
#define WGL_DEPTH_BUFFER_BIT_ARB 0x4
#define WGL_STENCIL_BUFFER_BIT_ARB 0x8

/* The codes that GetLastError reads after a failing call. */
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DATA 13
#define ERROR_BUSY 170
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_DC_NOT_FOUND 1425
#define ERROR_INVALID_PIXEL_FORMAT 2000
/* wglMakeContextCurrentARB: the read DC's format does not suit the context, or the DCs are on two devices. */
#define ERROR_INVALID_PIXEL_TYPE_ARB 0x2043
#define ERROR_INCOMPATIBLE_DEVICE_CONTEXTS_ARB 0x2054

#ifdef __cplusplus
}
#endif

#endif
