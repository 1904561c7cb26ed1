/*
 * Holds the single DemoState; a reset assigns defaults in place, so references already handed out
 * stay valid.
 */
#include "demo/demo_state.h"

namespace {
DemoState state;
}

DemoState& demo_state() { return state; }

void reset_demo_state() { state = DemoState{}; }
