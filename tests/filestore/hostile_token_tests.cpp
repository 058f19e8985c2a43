// Whatever a token sends, no read from it reaches past a host buffer: many
// random scripts of the hostile card run through every operation under
// AddressSanitizer. (fuzz/hostile_token_fuzz.cpp runs the same under
// libFuzzer.)
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/hostile_card.h"

TEST(HostileToken, RandomScriptsNeverOverrunABuffer) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> script(1 + random() % 2048);
    for (uint8_t &b : script) b = static_cast<uint8_t>(random());
    // Some rounds claim the largest lengths everywhere.
    if (round % 4 == 0)
      for (size_t i = 0; i < script.size(); i += 3) script[i] = 0xFF;
    hostile::Install(script.data(), script.size());
    hostile::RunAllOperations();
    hostile::Uninstall();
  }
  SUCCEED();
}
