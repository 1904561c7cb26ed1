#pragma once

// Scene 5: "sky.pcx" mapped through the two planes of "porno.kul", drifting
// along its diagonal under a sine of the clock, until order 10.
void sky_scene();

// The row plane into buffer2, then the column plane into buffer1, as much of
// each as the file holds. A file that cannot be opened leaves both; nothing
// here stops the show.
void load_sky_planes();

// One frame, drawn straight into the screen: the sine sample joins
// wave_accumulator, whose low byte shifts both axes.
void sky_frame();
