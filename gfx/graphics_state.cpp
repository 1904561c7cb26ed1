/*
 * Owns one shared graphics state, whose work buffers are allocated one by one.
 */
#include "gfx/graphics_state.h"

namespace {
GraphicsState state;

// A repeated call frees the slot's old buffer, so references to it go stale.
void allocate(std::unique_ptr<WorkBuffer>& slot) { slot = std::make_unique<WorkBuffer>(); }
}  // namespace

GraphicsState& graphics_state() { return state; }

void reset_graphics_state() { state = GraphicsState{}; }

void allocate_buffer1() { allocate(state.buffer1); }
void allocate_buffer2() { allocate(state.buffer2); }
void allocate_buffer3() { allocate(state.buffer3); }
void allocate_buffer4() { allocate(state.buffer4); }
void allocate_buffer5() { allocate(state.buffer5); }
