#pragma once

// The console dialogue that picks the sound card (and, with "-s" or "-S", its
// port, IRQ and DMA channel), then loads the card's driver.
void sound_setup();
