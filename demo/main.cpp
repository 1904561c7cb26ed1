/*
 * Hands run_machine the show, its music preparation and its state reset.
 */
#include "demo/driver.h"
#include "platform/machine/machine.h"
#include "sound/engine.h"

// demo_main never returns: it ends in exit_program.
int main(int argc, char** argv) {
  return run_machine(
      argc, argv, demo_main, [] { engine_prepare(music_file); }, reset_show_state);
}
