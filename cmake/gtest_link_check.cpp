// The smallest GoogleTest program: the configure links it once to learn
// whether the GoogleTest it found links with this tree's compiler and flags.
#include <string>

#include <gtest/gtest.h>

TEST(Link, Works) { EXPECT_EQ(std::string("dem"), "dem"); }
