#pragma once

namespace vek {

/// The buffers of a pixel format, as contexts and surfaces are told of them.
struct VisualRecord {
  bool doubleBuffered = false;
  bool swapByCopy = false;
  bool stereo = false;
  int redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
  int accumRedBits = 0, accumGreenBits = 0, accumBlueBits = 0, accumAlphaBits = 0;
  int depthBits = 0;
  int stencilBits = 0;
  int samples = 0;
  bool hasSampleBuffer = false;
  /// Anti-aliasing that the settings force on the application; holds over `samples` from 2 up.
  int forcedSamples = 0;
  /// An index into the surface format table.
  int colorFormat = 0;
};

}  // namespace vek
