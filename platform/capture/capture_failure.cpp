#include "platform/capture/capture_failure.h"

#include <cstdio>

#include "platform/exit/exit.h"

namespace {

bool reported = false;

}  // namespace

void capture_failed(const CaptureError& error) {
  if (!reported) {
    reported = true;
    std::fprintf(stderr, "demo: cannot write the %s file %s: %s\n", error.capture.c_str(), error.file.c_str(),
                 error.cause.c_str());
  }
  exit_program(1);
}

void reset_capture_failure() { reported = false; }
