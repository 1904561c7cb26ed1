#pragma once

// SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal hung up) and SIGQUIT
// (Ctrl-\) are the terminal's break control. Installed with SA_RESTART, so
// that a break interrupts no file write; a wait for a key sees it through the
// keyboard's wake-up pipe instead. SIGPIPE is ignored: a closed stdout or
// stderr ends no run.
void install_break_signals();
