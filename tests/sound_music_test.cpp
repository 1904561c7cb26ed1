// How long a scene in virtual time may look past an end order the music
// plays: until its looks, moved along by each pass, have fallen everywhere in
// a frame.

#include <gtest/gtest.h>

#include "sound/music.h"

namespace {

struct DriftCase {
  const char* name;
  double frame;  // seconds between looks
  double pass;   // seconds of one pass of the music
  int needed;
};

// Cases print by name.
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class PassLooksBound : public testing::TestWithParam<DriftCase> {};

TEST_P(PassLooksBound, CoversAFrameAtTheDrift) {
  const DriftCase& c = GetParam();
  PassLooks looks;
  for (int k = 1; looks.passes() < 4; ++k) looks.look(k * c.frame, c.pass);
  EXPECT_EQ(looks.passes_needed(), c.needed);
}

INSTANTIATE_TEST_SUITE_P(Drifts, PassLooksBound,
                         testing::Values(
                             // 36 frames a pass: the looks come back to the same places.
                             DriftCase{"WholeFrames", 0.1, 3.6, PassLooks::min_passes},
                             // 5 ms on, or 5 ms back (the first look of a pass wraps round the
                             // frame): 20 passes take the looks through a frame.
                             DriftCase{"DriftsOn", 0.1, 3.605, 21}, DriftCase{"DriftsBack", 0.1, 3.595, 21},
                             // 1 ms a pass: the looks need a hundred passes.
                             DriftCase{"DriftsSlowly", 0.1, 3.601, 101},
                             // Slower than a frame in max_passes: counted as standing still.
                             DriftCase{"AllButStill", 0.1, 3.6001, PassLooks::min_passes},
                             // Half a frame a pass: the looks fall everywhere soon enough.
                             DriftCase{"DriftsFast", 0.1, 3.65, PassLooks::min_passes}),
                         [](const testing::TestParamInfo<DriftCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
