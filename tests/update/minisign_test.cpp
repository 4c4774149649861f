/*
 * Signs a generated file with test keys and checks that verification accepts the untouched
 * signature and answers each kind of damage with its own message. A signature travels as Base64
 * around a four-line text whose second and fourth lines are Base64 again, so the tests unwrap it,
 * change one part and wrap it again. Public keys are handled the same way, as a wrapped text of
 * two lines. The tests on the fixture share one content, one signed file and the decoded release
 * key, and change only copies of the content.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "update_test_support.h"
#include "velkor_build_config.h"

namespace velkor::update {
namespace {

using test::SignatureKind;
using test::TestWorld;

std::string base64(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }
// Qt skips characters outside the Base64 alphabet here, so this helper does not show that a text
// is valid; that is left to the code under test.
std::string unbase64(const std::string& text) {
  return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

// The span does not own its bytes. A temporary string may be passed only within the call that uses
// the span, as with `content_.substr(1)` below.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = std::string(100'000, '\0');
    // Gives a repeatable pattern of values from 0 to 250 that repeats only after 251 bytes: the
    // first is 0, the second 7919 % 251 = 138.
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 7919 % 251);
    file_ = TestWorld::get().scratch() / "signed-content.bin";
    test::write_file(file_, content_);
    auto key = decode_minisign_public_key(TestWorld::get().release_key().public_key_base64);
    ASSERT_TRUE(key) << key.error();
    key_ = *key;
  }

  std::string content_;
  test::fs::path file_;
  MinisignPublicKey key_;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheRightKey) {
  for (const auto kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
    const std::string signature = TestWorld::get().sign(file_, TestWorld::get().release_key(), kind);
    // The second line's first two bytes name the algorithm.
    const std::string algorithm = unbase64(unbase64(signature).substr(unbase64(signature).find('\n') + 1, 4));
    // The four Base64 characters taken above decode to three bytes, of which the first two are
    // compared. "ED" marks a signature over a hash of the content and "Ed" one over the content
    // itself.
    EXPECT_EQ(algorithm.substr(0, 2), kind == SignatureKind::Prehashed ? "ED" : "Ed");
    const auto verified = verify_minisign_signature(key_, signature, bytes_of(content_));
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST_F(MinisignTest, RejectsChangedContentForBothAlgorithms) {
  for (const auto kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
    const std::string signature = TestWorld::get().sign(file_, TestWorld::get().release_key(), kind);
    // The first, middle and last bytes, at 0, 50,000 and 99,999, each with one bit flipped: a
    // check that covered only part of the content would miss one of them.
    for (const std::size_t at : {std::size_t{0}, content_.size() / 2, content_.size() - 1}) {
      std::string changed = content_;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      const auto verified = verify_minisign_signature(key_, signature, bytes_of(changed));
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), "the update's signature does not match its content");
    }
    const auto truncated = verify_minisign_signature(key_, signature, bytes_of(content_.substr(1)));
    EXPECT_FALSE(truncated);
  }
}

TEST_F(MinisignTest, RejectsASignatureOfAnotherKey) {
  const std::string signature = TestWorld::get().sign(file_, TestWorld::get().other_key());
  // Decoded only for its key id. The signature carries the id of its signer, which lets the error
  // name both keys instead of reporting changed content.
  const auto other = decode_minisign_public_key(TestWorld::get().other_key().public_key_base64);
  ASSERT_TRUE(other);
  const auto verified = verify_minisign_signature(key_, signature, bytes_of(content_));
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the update was signed with another key (key id " + other->key_id_text() + ", expected " +
                                  key_.key_id_text() + ")");
}

TEST_F(MinisignTest, RejectsAChangedTrustedComment) {
  const std::string file =
      unbase64(TestWorld::get().sign(file_, TestWorld::get().release_key(), SignatureKind::Prehashed, "version 0.1.6"));
  std::string changed = file;
  // The trusted comment has its own signature on the fourth line, so the content's signature still
  // matches and only this second check can fail. The unchanged text is verified last, to show that
  // unwrapping and wrapping again is not what breaks it.
  changed.replace(changed.find("version 0.1.6"), 13, "version 0.1.7");
  const auto verified = verify_minisign_signature(key_, base64(changed), bytes_of(content_));
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the update signature's trusted comment does not verify");
  EXPECT_TRUE(verify_minisign_signature(key_, base64(file), bytes_of(content_)));
}

TEST_F(MinisignTest, RejectsUndecodableSignatures) {
  const std::string file = unbase64(TestWorld::get().sign(file_, TestWorld::get().release_key()));
  // Returns line n, counted from 0, without its line end: 0 is the untrusted comment, 1 the
  // signature, 2 the trusted comment and 3 the signature over it.
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = file.find('\n', start) + 1;
    return file.substr(start, file.find('\n', start) - start);
  };
  std::string unknown_algorithm = unbase64(line(1));
  // Only the second letter of the algorithm changes; the length stays right, so the line passes as
  // well formed and fails on the algorithm alone.
  unknown_algorithm[1] = 'X';
  struct Case {
    std::string signature;
    const char* message;
  };
  // Each case is sound up to the part it breaks, so the message shows which check caught it.
  // Cutting the signature line to 40 characters leaves 30 bytes of the 74 it needs, and "AAAA" is
  // 3 bytes where a signature takes 64.
  const Case cases[] = {
      {"not base64 at all!", "the update signature is not valid Base64"},
      {base64("just some text\n"), "the update signature is not a minisign signature file"},
      {base64(line(0) + "\n" + line(1) + "\n"), "the update signature is not a minisign signature file"},
      {base64(line(0) + "\n" + line(1).substr(0, 40) + "\n" + line(2) + "\n" + line(3) + "\n"),
       "the update signature line is malformed"},
      {base64(line(0) + "\n" + base64(unknown_algorithm) + "\n" + line(2) + "\n" + line(3) + "\n"),
       "the update signature uses an unsupported algorithm"},
      {base64(line(0) + "\n" + line(1) + "\n" + line(2) + "\nAAAA\n"),
       "the update signature's trusted comment signature is malformed"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_minisign_signature(key_, c.signature, bytes_of(content_));
    ASSERT_FALSE(verified) << c.message;
    EXPECT_EQ(verified.error(), c.message);
  }
  // Windows line ends are read like Unix ones.
  std::string crlf;
  for (int i = 0; i < 4; ++i) crlf += line(i) + "\r\n";
  EXPECT_TRUE(verify_minisign_signature(key_, base64(crlf), bytes_of(content_)));
}

TEST(MinisignPublicKey, DecodesTheConfiguredReleaseKey) {
  const std::string configured = build::kUpdaterPublicKey;
  // 152 Base64 characters hold up to 114 bytes, the whole two-line key file; the key line alone
  // would be 56 characters.
  ASSERT_EQ(configured.size(), 152u);
  const auto key = decode_minisign_public_key(configured);
  ASSERT_TRUE(key) << key.error();
  // The file's comment line names the same key id that its key line holds.
  EXPECT_NE(unbase64(configured).find("minisign public key " + key->key_id_text() + "\n"), std::string::npos);
}

TEST(MinisignPublicKey, RejectsWhatIsNotAMinisignPublicKey) {
  const std::string good = unbase64(TestWorld::get().release_key().public_key_base64);
  // Keeps the line end, so a bad key line can be put straight after a good comment line.
  const std::string comment = good.substr(0, good.find('\n') + 1);
  struct Case {
    std::string encoded;
    const char* message;
  };
  // The last two cases share a message for different reasons: "AAAA" is too short, while "Xd" with
  // 40 bytes has the right length of 42 but not the algorithm "Ed".
  const Case cases[] = {
      {"%%%", "the update public key is not valid Base64"},
      {base64("RWRw0BT1YE2Bk3DlYBuEPH/EYETXOza8XKoiOibgQ4IwRoNEN83SOdyR\n"),
       "the update public key is not a minisign public-key file"},
      {base64(comment + "AAAA\n"), "the update public key is not an Ed25519 minisign key"},
      {base64(comment + base64(std::string("Xd") + std::string(40, 'k')) + "\n"),
       "the update public key is not an Ed25519 minisign key"},
  };
  for (const auto& c : cases) {
    const auto key = decode_minisign_public_key(c.encoded);
    ASSERT_FALSE(key) << c.message;
    EXPECT_EQ(key.error(), c.message);
  }
}

}  // namespace
}  // namespace velkor::update
