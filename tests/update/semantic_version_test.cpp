/*
 * Checks parsing and ordering of semantic versions, which decide whether a release is newer than
 * the running build. Ordered pairs are compared in both directions, spellings that differ only in
 * a leading v or build text must compare equal, and malformed texts must fail with a message that
 * quotes them.
 */
#include "update/semantic_version.h"

#include <gtest/gtest.h>

namespace velkor::update {
namespace {

// Both texts must parse, and `lower` must have the strictly lower precedence.
struct OrderCase {
  const char* lower;
  const char* higher;
};

class SemanticVersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SemanticVersionOrder, LowerSortsBeforeHigher) {
  const auto lower = parse_semantic_version(GetParam().lower);
  const auto higher = parse_semantic_version(GetParam().higher);
  ASSERT_TRUE(lower) << lower.error();
  ASSERT_TRUE(higher) << higher.error();
  EXPECT_EQ(compare(*lower, *higher), std::strong_ordering::less);
  // The swapped comparison catches an order that answers less for both directions.
  EXPECT_EQ(compare(*higher, *lower), std::strong_ordering::greater);
}

// The pairs 0.1.9 and 0.1.10, and beta.2 and beta.11, fail if numbers are compared as text. A
// pre-release sorts below its release but above the release before it. The last pair uses 2^64 -
// 1, the largest value of an unsigned 64-bit number.
INSTANTIATE_TEST_SUITE_P(Precedence, SemanticVersionOrder,
                         ::testing::Values(OrderCase{"0.1.5", "0.1.6"}, OrderCase{"0.1.4", "0.1.5"},
                                           OrderCase{"0.1.9", "0.1.10"}, OrderCase{"0.1.99", "0.2.0"},
                                           OrderCase{"0.9.9", "1.0.0"}, OrderCase{"0.1.6-rc.1", "0.1.6"},
                                           OrderCase{"0.1.5", "0.1.6-rc.1"}, OrderCase{"1.0.0-alpha", "1.0.0-alpha.1"},
                                           OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                           OrderCase{"1.0.0-beta.2", "1.0.0-beta.11"}, OrderCase{"1.0.0-rc.1", "1.0.0"},
                                           OrderCase{"2.0.0", "18446744073709551615.0.0"}));

TEST(SemanticVersion, EqualPrecedenceIgnoresBuildAndLeadingV) {
  for (const char* same : {"0.1.5", "v0.1.5", "0.1.5+build.7"}) {
    const auto version = parse_semantic_version(same);
    ASSERT_TRUE(version) << same;
    EXPECT_EQ(compare(*version, *parse_semantic_version("0.1.5")), std::strong_ordering::equal) << same;
  }
  // Build text has no part in the order, yet to_string must keep it.
  EXPECT_EQ(parse_semantic_version("1.2.3-rc.1+exp.sha.5114f85")->to_string(), "1.2.3-rc.1+exp.sha.5114f85");
}

TEST(SemanticVersion, RejectsWhatIsNotASemanticVersion) {
  // 18446744073709551616 is 2^64, one more than the largest number accepted above, and must be
  // refused instead of wrapping to 0.
  for (const char* bad : {"", "0.1", "0.1.5.1", "01.1.5", "0.1.x", "0.1.5-", "0.1.5-rc..1", "0.1.5-01", "0.1.5+",
                          "-0.1.5", " 0.1.5", "18446744073709551616.0.0", "0.1.5-rc_1"}) {
    const auto version = parse_semantic_version(bad);
    ASSERT_FALSE(version) << '"' << bad << '"';
    EXPECT_EQ(version.error(), std::string("invalid version \"") + bad + "\"");
  }
}

}  // namespace
}  // namespace velkor::update
