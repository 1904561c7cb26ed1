#pragma once

// Scene 3: the second tunnel flight, "rgblght1.pcx" sliding along the tunnel
// while its rotation sways under a sine of the clock, until order 6.
void swaying_tunnel_scene();

// One frame, drawn straight into the screen: the sine sample joins
// wave_accumulator, depth_step moves on by 5, and the tunnel is looked up.
void sway_frame();
