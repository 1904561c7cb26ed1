#pragma once

// The whole run: start-up, the seven scenes in the order of the music, the ending.
void demo_main();
