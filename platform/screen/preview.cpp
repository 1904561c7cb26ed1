/*
 * Shrinks a frame to a quarter in each direction by picking single pixels, without averaging.
 */
#include "platform/screen/preview.h"

PreviewPicture preview_of(const Frame& frame, int64_t time) {
  PreviewPicture p;
  p.time = time;
  size_t at = 0;
  for (int y = 0; y < preview_height; ++y) {
    for (int x = 0; x < preview_width; ++x) {
      // Takes column 1, row 1 of each 4 x 4 block, ending at (317, 197).
      const DacEntry& c = frame.dac[frame.screen.bytes[static_cast<size_t>((y * 4 + 1) * 320 + x * 4 + 1)]];
      p.rgb[at++] = dac_to_8bit(c.red);
      p.rgb[at++] = dac_to_8bit(c.green);
      p.rgb[at++] = dac_to_8bit(c.blue);
    }
  }
  return p;
}
