/*
 * Holds the expected prompts as inline constants, so several test files can include them and share
 * one definition.
 */
#pragma once

// The set-up dialogue's console bytes as the tests expect them (code page 437).

#include <string>

namespace dialogue {

inline const std::string hint = "If soundcard is not detected, please write \"DEMO -S\"\n";
// The escape \x91 ends at the s because s is no hex digit; a following a to f would be taken into
// it.
inline const std::string card_menu =
    "\n Select Sound Card: \n"
    "   1. Gravis Ultrasound\n"
    "   2. Sound Bl\x91ster 1.0\n"
    "   3. Sound Bl\x91ster 2.0\n"
    "   4. Sound Bl\x91ster Pro\n"
    "   5. Sound Bl\x91ster 16\n"
    "   6. Pro Audio Spectrum\n";
inline const std::string port_menu =
    "\n Select Base I/O Address: \n"
    "   1. 210h\n   2. 220h\n   3. 230h\n   4. 240h\n   5. 250h\n   6. 260h\n"
    "   Any other key for auto-detect.\n";
// The key is a position in the list, not the IRQ: key 3 stands for IRQ 5.
inline const std::string irq_menu =
    "\n Select IRQ: \n"
    "   1. IRQ 2\n   2. IRQ 3\n   3. IRQ 5\n   4. IRQ 7\n   5. IRQ 11\n   6. IRQ 12\n"
    "   Any other key for auto-detect.\n";
inline const std::string dma_menu =
    "\n Select DMA Channel: \n"
    "   1. DMA Channel 1\n   2. DMA Channel 2\n   3. DMA Channel 3\n   4. DMA Channel 5\n"
    "   Any other key for auto-detect.\n";

}  // namespace dialogue
