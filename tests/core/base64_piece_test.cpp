// Pieces of a long clip arrive as base64 text; Qt's own encoder stands in
// for the page's, as an independent implementation.
#include <gtest/gtest.h>

#include <QByteArray>
#include <random>
#include <string>
#include <vector>

#include "commands/base64_piece.h"

namespace velkor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Base64Piece, DecodesPiecesInOrder) {
  Bytes out;
  // Each piece decodes on its own and is appended: "AQL/" gives 1, 2, 255, the empty piece
  // nothing, "AA==" gives 0 and "gIE=" gives 128, 129. Padding therefore ends a piece, not the
  // clip.
  EXPECT_TRUE(append_base64_piece("AQL/", out));
  EXPECT_TRUE(append_base64_piece("", out));
  EXPECT_TRUE(append_base64_piece("AA==", out));
  EXPECT_TRUE(append_base64_piece("gIE=", out));
  EXPECT_EQ(out, (Bytes{1, 2, 255, 0, 128, 129}));
}

TEST(Base64Piece, RefusesAnythingElseAndKeepsWhatCameBefore) {
  for (const char* bad : {"AQL", "AQ=", "AQL/=", "AQ L/", " AQL/", "AQL/\n", "-_8=", "AQ==AQ==", "A===", "ÀQL/",
                          "1,2,255", "[1]", "AQL*"}) {
    // Starting with two bytes shows that a refusal also leaves no partial output: "AQ==AQ==" has a
    // valid first group, yet its 1 must not be appended.
    Bytes out{7, 7};
    EXPECT_FALSE(append_base64_piece(bad, out)) << bad;
    EXPECT_EQ(out, (Bytes{7, 7})) << bad;
  }
}

TEST(Base64Piece, RoundTripsRandomClipsCutAnywhereOnThreeByteBoundaries) {
  std::mt19937 rng(20261214);
  for (int round = 0; round < 20; ++round) {
    Bytes clip(std::uniform_int_distribution<std::size_t>(0, 200000)(rng));
    for (auto& b : clip) b = static_cast<std::uint8_t>(rng());
    Bytes out;
    std::size_t at = 0;
    while (at < clip.size()) {
      // Cuts are multiples of three, so only the last piece can carry padding: with 7 bytes left
      // and a draw of 3, min(7, 9) takes all 7 and the text ends in "==".
      const std::size_t n = std::min(clip.size() - at, 3 * std::uniform_int_distribution<std::size_t>(1, 30000)(rng));
      const QByteArray text =
          QByteArray(reinterpret_cast<const char*>(clip.data() + at), static_cast<qsizetype>(n)).toBase64();
      ASSERT_TRUE(append_base64_piece(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), out));
      at += n;
    }
    EXPECT_EQ(out, clip) << "round " << round;
  }
}

}  // namespace
}  // namespace velkor::testing
