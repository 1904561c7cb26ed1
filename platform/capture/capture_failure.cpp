/*
 * Joins the error's three fields into one message and exits with it.
 */
#include "platform/capture/capture_failure.h"

#include "platform/exit/exit.h"

void capture_failed(const CaptureError& error) {
  exit_with_failure("cannot write the " + error.capture + " file " + error.file.string() + ": " +
                    error.cause);
}
