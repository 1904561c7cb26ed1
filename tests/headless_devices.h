#pragma once

// A test fixture: the platform's devices started headless, in virtual time,
// and put back as at the program's start afterwards.

#include <gtest/gtest.h>

#include "platform/machine/devices.h"
#include "platform/machine/options.h"

class HeadlessDevices : public testing::Test {
 protected:
  void SetUp() override {
    reset_devices_for_tests();
    options() = Options{};
    options().headless = true;
    start_devices();
  }
  void TearDown() override {
    close_devices();
    reset_devices_for_tests();
    options() = Options{};
  }
};
