#pragma once

// SIGINT (Ctrl-C) and SIGTERM request the break ending. Installed without
// SA_RESTART, so a wait for a key returns at once and acts on it.
void install_break_signals();
