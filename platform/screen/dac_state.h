#pragma once

// All 256 DAC entries back to black, as at program start.
void reset_dac();
