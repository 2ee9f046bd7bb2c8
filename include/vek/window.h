/* Windows on the in-memory desktop: what a program needs before it can create an OpenGL context. */
#ifndef VEK_WINDOW_H
#define VEK_WINDOW_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VekWindow* HWND;
typedef struct VekDeviceContext* HDC;

/* Creates a borderless window, active and in the foreground. Returns NULL for a negative size. */
HWND vekCreateWindow(const char* className, int x, int y, int width, int height);

/* These return 0 for a window that does not exist. */
int vekMoveWindow(HWND window, int x, int y, int width, int height);
int vekDestroyWindow(HWND window);

/* The window's own device context, or the screen's for NULL. */
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

/* Stores what the screen shows in the window: width * height * 4 bytes, top row first. Returns 0 on failure. */
int vekReadWindowPixels(HWND window, unsigned char* rgba);

/* The calling thread's code for the last failure of a window or WGL function. */
unsigned int GetLastError(void);
void SetLastError(unsigned int code);

#ifdef __cplusplus
}
#endif

#endif
