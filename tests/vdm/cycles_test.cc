// How a cold run's DOSBox finds its speed (inside/cycles.cc): by the
// marker zarvel-vdm gives cycles=max as its limit and the words DOSBox
// keeps beside it; and how the speed is kept for the next run.
#include "vdm/dosbox/inside/cycles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using cycles::kLimitMarker;
using cycles::kShareUsed;
using cycles::kStartMax;

// As DOSBox's data holds them, in this program's own: what find_max()
// finds in the executable's writable mappings. Not const, so that it is
// there and not in read-only data.
std::int32_t dosbox_like_data[] = {0, -1, kLimitMarker, kShareUsed, kStartMax, 54321, 3000, 0};

TEST(CyclesTest, FindsTheMaximumBesideTheOneMarker) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> words;
    int max_at;  // -1: none found
  };
  const Case cases[] = {
      {"laid out upwards", {7, kLimitMarker, kShareUsed, kStartMax, 64000, 3000}, 4},
      {"laid out downwards", {3000, 64000, kStartMax, kShareUsed, kLimitMarker, 7}, 1},
      {"no marker", {3000, 64000, kStartMax, kShareUsed, 7}, -1},
      {"the marker alone", {1, 2, kLimitMarker, 3, 4, 5, 6}, -1},
      {"the share but no old maximum", {kLimitMarker, kShareUsed, 2999, 64000}, -1},
      {"two markers",
       {kLimitMarker, kShareUsed, kStartMax, 1, kLimitMarker, kShareUsed, kStartMax, 2},
       -1},
      {"a second marker with nothing beside it",
       {kLimitMarker, kShareUsed, kStartMax, 64000, 0, kLimitMarker},
       -1},
      {"the neighbours cut off by the end", {0, 0, kLimitMarker, kShareUsed, kStartMax}, -1},
      {"the neighbours cut off by the start", {kStartMax, kShareUsed, kLimitMarker, 0}, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> words = c.words;
    std::int32_t* found = cycles::find_max_in(words.data(), words.data() + words.size());
    std::int32_t* expected = c.max_at < 0 ? nullptr : words.data() + c.max_at;
    EXPECT_EQ(found, expected) << c.what;
  }
}

TEST(CyclesTest, FindsItInTheExecutablesOwnData) {
  EXPECT_EQ(cycles::find_max(), &dosbox_like_data[5]);
  // Two of them: neither is taken.
  dosbox_like_data[0] = kLimitMarker;
  EXPECT_EQ(cycles::find_max(), nullptr);
  dosbox_like_data[0] = 0;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CyclesTest, KeepsOnlyAFasterSpeed) {
  char dir[] = "/tmp/zarvel-cycles-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/.cycles";
  cycles::keep_if_faster(file.c_str(), 64000);
  EXPECT_EQ(read_all(file), "64000\n");
  cycles::keep_if_faster(file.c_str(), 50000);
  EXPECT_EQ(read_all(file), "64000\n");
  cycles::keep_if_faster(file.c_str(), 120000);
  EXPECT_EQ(read_all(file), "120000\n");
  ::unlink(file.c_str());
  EXPECT_EQ(::rmdir(dir), 0) << "a part was left beside it";
}

}  // namespace
