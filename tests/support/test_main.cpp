// The entry point of every test program: the tests run in a /dev of their
// own (tests/support/private_dev.h), so that what they send to the system
// log reaches their own receiver or nobody, never the machine's daemon nor
// a socket another program made. Without root the tests run in the
// machine's /dev, and those that need a receiver skip with the reason.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/private_dev.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string whyNot;
  test_support::EnterPrivateDev(&whyNot);
  return RUN_ALL_TESTS();
}
