#pragma once

// A test fixture: a fresh machine, headless, in virtual time, closed and
// gone afterwards.

#include <gtest/gtest.h>

#include <optional>

#include "platform/machine/machine.h"
#include "platform/machine/options.h"

inline Options headless_options() {
  Options o;
  o.headless = true;
  return o;
}

// A fresh headless machine for the rest of a forked child's life, which ends
// in _exit.
inline void start_child_machine() {
  static std::optional<Machine> child;
  child.emplace(headless_options());
}

// For a test that sets options() and starts the machine when it chooses:
// the machine, started afresh, and gone again.
inline std::optional<Machine>& test_machine() {
  static std::optional<Machine> machine;
  return machine;
}
inline void start_test_machine() {
  test_machine().reset();
  test_machine().emplace(options());
}
inline void end_test_machine() { test_machine().reset(); }

class HeadlessDevices : public testing::Test {
 protected:
  void SetUp() override {
    options() = Options{};
    options().headless = true;
    machine.emplace(options());
  }
  void TearDown() override {
    machine.reset();
    options() = Options{};
  }

  std::optional<Machine> machine;
};
