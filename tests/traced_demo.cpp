// The program as it is built, but saying on stderr each time the sound
// driver is released: the fault matrix runs this build to see which endings
// release it, and how often.

#include <unistd.h>

#include "demo/driver.h"
#include "platform/machine/machine.h"
#include "sound/engine.h"

int main(int argc, char** argv) {
  engine_on_driver_released([] {
    // An ending may come from a signal handler: write(2) is safe there.
    constexpr char line[] = "demo: sound driver released\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
  });
  return run_machine(argc, argv, demo_main);
}
