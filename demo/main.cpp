#include "demo/driver.h"
#include "platform/machine/machine.h"

int main(int argc, char** argv) { return run_machine(argc, argv, demo_main); }
