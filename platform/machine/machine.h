#pragma once

// Runs the program: parses the command line (--help, --version and usage
// errors end here), sets up signals and the clock, and calls demo_main. Every
// way out of demo_main ends the process through the exit routine; a heap
// shortage becomes run-time error 203.
int run_machine(int argc, char** argv, void (*demo_main)());
