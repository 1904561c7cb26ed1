#pragma once

#include <memory>

#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "gfx/work_buffer.h"

// The graphics support's program-wide state, in one place.
struct GraphicsState {
  std::unique_ptr<WorkBuffer> buffer1;
  std::unique_ptr<WorkBuffer> buffer2;
  std::unique_ptr<WorkBuffer> buffer3;
  std::unique_ptr<WorkBuffer> buffer4;
  std::unique_ptr<WorkBuffer> buffer5;
  Palette current_palette{};
  PcxLoaderState pcx_loader;
};

GraphicsState& graphics_state();
// Back to the program's start: no buffers, a black palette, an idle loader (for tests).
void reset_graphics_state();

// Each allocates one WorkBuffer from the heap and records it; a heap shortage
// throws std::bad_alloc.
void allocate_buffer1();
void allocate_buffer2();
void allocate_buffer3();
void allocate_buffer4();
void allocate_buffer5();

// The five work buffers; valid once allocated.
inline WorkBuffer& buffer1() { return *graphics_state().buffer1; }
inline WorkBuffer& buffer2() { return *graphics_state().buffer2; }
inline WorkBuffer& buffer3() { return *graphics_state().buffer3; }
inline WorkBuffer& buffer4() { return *graphics_state().buffer4; }
inline WorkBuffer& buffer5() { return *graphics_state().buffer5; }

// The palette of the most recently loaded picture.
inline Palette& current_palette() { return graphics_state().current_palette; }
inline PcxLoaderState& pcx_loader_state() { return graphics_state().pcx_loader; }
