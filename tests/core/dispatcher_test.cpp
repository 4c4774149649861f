// The command bridge's side: names, argument decoding and error texts.
#include <gtest/gtest.h>

#include <random>

#include "commands/byte_array_scanner.h"
#include "commands/command_table.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

using Status = CommandReply::Status;

// Sends command names and raw JSON text through the command bridge and checks the status and
// wording of each reply. The fixture tests go through call_text or ok against a running app state,
// while the last test hands dispatch_command a null state. What they pin is the order of work: the
// name is looked up, the text is parsed and the arguments are decoded before a command body
// touches state or disk. The byte array tests call the scanner and the piece decoder directly, as
// these need no app.
class DispatcherTest : public AppFixture {};

// Lookup compares the whole name, so a different case or a trailing blank is a different command.
// The name is echoed untouched: "load_settings " gives two spaces before "not found", and so does
// the empty name.
TEST_F(DispatcherTest, UnknownOrMiscasedNamesAreNotFound) {
  for (const char* name : {"Load_Settings", "load_settings ", "", "nope"}) {
    auto reply = call_text(name, "{}");
    EXPECT_EQ(reply.status, Status::NotFound) << name;
    EXPECT_EQ(reply.text, std::string("Command ") + name + " not found");
  }
}

TEST_F(DispatcherTest, TableHasTheCommandsInOrder) {
  std::vector<std::string> names;
  for (const auto& row : command_table()) names.emplace_back(row.name);
  // Core commands keep their relative order whatever else the table holds.
  std::vector<std::string> core;
  // Walking the table's names on the outside keeps the table's order in core. Names outside the
  // list are skipped, so adding commands is free, but a core command listed twice would appear
  // twice and fail the comparison.
  for (const auto& n : names) {
    for (const char* c : {"load_settings", "save_settings", "order_exists", "search_history", "dashboard_stats",
                          "cleanup_old", "clear_history", "clear_history_and_files"}) {
      if (n == c) core.push_back(n);
    }
  }
  EXPECT_EQ(core,
            (std::vector<std::string>{"load_settings", "save_settings", "order_exists", "search_history",
                                      "dashboard_stats", "cleanup_old", "clear_history", "clear_history_and_files"}));
}

// One call that must be refused, with the reply text it must give. The three dots stand for a
// reason whose wording is left open; without them the text must match to the last character.
struct ArgCase {
  const char* command;
  const char* args;
  const char* expected_prefix;  // exact when it does not end in "..."
};

// Numbers are judged by how they are written as well as by value: 30.0 and 1e2 are whole, yet are
// refused as floating point. 9223372036854775808 is one more than a signed 64-bit integer holds,
// and 4294967296 one more than an unsigned 32-bit one. An explicit null is an error for saveDir,
// although leaving the key out is allowed.
TEST_F(DispatcherTest, ArgumentRulesRejectBeforeTheBodyRuns) {
  const ArgCase cases[] = {
      {"order_exists", "{}",
       "invalid args `orderNo` for command `order_exists`: command order_exists missing required key orderNo"},
      {"order_exists", R"({"orderNo": null})", "invalid args `orderNo` for command `order_exists`: ..."},
      {"order_exists", R"({"orderNo": 5})", "invalid args `orderNo` for command `order_exists`: ..."},
      {"order_exists", R"({"orderNo": ["A"]})", "invalid args `orderNo` for command `order_exists`: ..."},
      {"cleanup_old", R"({"retentionDays": 30.5})", "invalid args `retentionDays` for command `cleanup_old`: ..."},
      {"cleanup_old", R"({"retentionDays": 30.0})", "invalid args `retentionDays` for command `cleanup_old`: ..."},
      {"cleanup_old", R"({"retentionDays": "30"})", "invalid args `retentionDays` for command `cleanup_old`: ..."},
      {"cleanup_old", R"({"retentionDays": 9223372036854775808})",
       "invalid args `retentionDays` for command `cleanup_old`: ..."},
      {"cleanup_old", R"({"retentionDays": 1e2})", "invalid args `retentionDays` for command `cleanup_old`: ..."},
      {"search_history", R"({"query": "", "dateFrom": ""})",
       "invalid args `dateTo` for command `search_history`: command search_history missing required key dateTo"},
      {"search_history", R"({"dateTo": "", "dateFrom": 1, "query": ""})",
       "invalid args `dateFrom` for command `search_history`: ..."},
      {"save_settings", R"({"settings": {"videoWidth": -1}})",
       "invalid args `settings` for command `save_settings`: ..."},
      {"save_settings", R"({"settings": {"recordAudio": "yes"}})",
       "invalid args `settings` for command `save_settings`: ..."},
      {"save_settings", R"({"settings": {"saveDir": null}})",
       "invalid args `settings` for command `save_settings`: ..."},
      {"save_settings", R"({"settings": {"retentionDays": 4294967296}})",
       "invalid args `settings` for command `save_settings`: ..."},
      {"save_settings", R"({"settings": []})", "invalid args `settings` for command `save_settings`: ..."},
  };
  for (const auto& c : cases) {
    auto reply = call_text(c.command, c.args);
    EXPECT_EQ(reply.status, Status::Failed) << c.command << " " << c.args;
    std::string expected = c.expected_prefix;
    if (expected.ends_with("...")) {
      // Cuts the dots but keeps the colon and space before them. The size check then needs at
      // least one character more, so a reply that stops after the prefix fails.
      expected.resize(expected.size() - 3);
      EXPECT_TRUE(reply.text.starts_with(expected)) << reply.text;
      EXPECT_GT(reply.text.size(), expected.size()) << "a reason follows the prefix";
    } else {
      EXPECT_EQ(reply.text, expected);
    }
  }
  // Nothing was written by any of them.
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "settings.json"));
}

// The sign is not an argument error: negative day counts reach the body too. INT64_MIN is the
// hardest case for any date arithmetic there, and it must still answer 0 removed.
TEST_F(DispatcherTest, IntegersAreTakenOnlyAsJsonIntegers) {
  EXPECT_EQ(ok("cleanup_old", {{"retentionDays", 30}}), 0);
  EXPECT_EQ(ok("cleanup_old", {{"retentionDays", -5}}), 0);
  EXPECT_EQ(ok("cleanup_old", {{"retentionDays", INT64_MIN}}), 0);
}

// The first value, 5, would be refused on its own as a non-string. An ok reply therefore shows
// that the later "A1" replaced it before decoding; "false" is the body's answer, as no such order
// is filed.
TEST_F(DispatcherTest, RepeatedArgumentKeysKeepTheLast) {
  auto reply = call_text("order_exists", R"({"orderNo": 5, "orderNo": "A1"})");
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.text, "false");
}

// Unknown keys such as theme are accepted on saving but dropped, so they do not come back on
// loading. Missing keys are filled in, here with 90 days and an empty note.
TEST_F(DispatcherTest, SettingsArgumentTakesDefaultsForMissingKeys) {
  ASSERT_EQ(ok("save_settings", {{"settings", {{"saveDir", "/clips"}, {"theme", "dark"}}}}), nullptr);
  auto loaded = ok("load_settings");
  EXPECT_EQ(loaded["saveDir"], "/clips");
  EXPECT_EQ(loaded["stampNote"], "");
  EXPECT_EQ(loaded["retentionDays"], 90);
  EXPECT_FALSE(loaded.contains("theme"));
}

// Some of these texts are valid JSON, such as [] and null, but arguments must be an object. Others
// fail through a leading byte order mark or a byte that is not UTF-8.
TEST_F(DispatcherTest, MalformedJsonAlwaysGetsAnErrorText) {
  const char* texts[] = {"",
                         "{",
                         "}",
                         "[]",
                         "null",
                         "\"x\"",
                         "{\"orderNo\"}",
                         "{\"orderNo\": }",
                         "{\"orderNo\": \"A\",}",
                         "{\"orderNo\": \"A\"} x",
                         "{\"orderNo\": \"\\u12\"}",
                         "{\"orderNo\": [1,2",
                         "{\"orderNo\": \"A\" \"b\": 1}",
                         "{'orderNo': 'A'}",
                         "\xEF\xBB\xBF{\"orderNo\": \"A\"}",
                         "{\"orderNo\": \"\xff\"}"};
  for (const char* text : texts) {
    // Two of the three commands run without arguments elsewhere, so they show that the text is
    // parsed in full even when the command reads nothing from it.
    for (const char* command : {"order_exists", "load_settings", "dashboard_stats"}) {
      auto reply = call_text(command, text);
      EXPECT_EQ(reply.status, Status::Failed) << command << " " << text;
      EXPECT_FALSE(reply.text.empty());
    }
  }
}

TEST(ByteArrayScanner, AgreesWithTheGeneralParser) {
  // A fixed seed gives the same byte lists on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes(rng() % 50);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // Odd rounds indent by one space and put each element on its own line, even rounds are
    // compact. Lengths run from 0 to 49, so the empty array can come up as well.
    std::string text = nlohmann::json(bytes).dump(round % 2 ? 1 : -1);
    auto scanned = scan_byte_array(text);
    ASSERT_TRUE(scanned) << text;
    EXPECT_EQ(scanned->bytes, bytes);
    // end is the offset just past the closing bracket, which here is the whole text.
    EXPECT_EQ(scanned->end, text.size());
  }
}

// An empty result means the scanner declines the text. Besides values outside 0 to 255, it
// declines a leading zero, stray or missing commas, nested arrays and a missing closing bracket.
TEST(ByteArrayScanner, LeavesAnythingButPlainBytesToTheGeneralParser) {
  for (const char* text : {"[256]", "[-1]", "[1.5]", "[1e2]", "[01]", "[1,]", "[,1]", "[1 2]", "[\"1\"]", "[[1]]", "[1",
                           "[1000]", "[null]"}) {
    EXPECT_FALSE(scan_byte_array(text)) << text;
  }
}

TEST_F(DispatcherTest, ByteElementsOutsideARangeAreRejected) {
  for (const char* bytes : {"[256]", "[-1]", "[1.5]", "[\"1\"]", "\"AAEC\"", "[1, null]"}) {
    std::string args = std::string(R"({"orderNo":"A","bytes":)") + bytes +
                       R"(,"ext":"webm","durationSec":1,"scanMethod":"scanner","operator":""})";
    auto reply = call_text("save_recording", args);
    // The skip leaves the whole test, not just this round, since no other round could succeed
    // without the command.
    if (reply.status == Status::NotFound) GTEST_SKIP() << "save_recording not in the table";
    EXPECT_EQ(reply.status, Status::Failed) << bytes;
    EXPECT_TRUE(reply.text.starts_with("invalid args `bytes` for command `save_recording`: ")) << reply.text;
  }
}

}  // namespace
}  // namespace velkor::testing

namespace velkor::testing {
namespace {

// A piece is the inside of an array without its brackets. Calls append to the same vector, so the
// two good pieces add up to five bytes. Blanks and line breaks around a number are fine, but a
// piece may not start or end with a comma, so a split has to fall between elements and drop the
// comma there.
TEST(ByteArrayPieces, DecodePieceByPieceOrRefuse) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(append_byte_array_piece("1,2,255", out));
  EXPECT_TRUE(append_byte_array_piece(" 0 ,\n7", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 255, 0, 7}));
  for (const char* bad : {"256", "-1", "1,", ",1", "1.5", "1]", "[1", "\"1\"", " ", "1,2]", "1],[2"}) {
    std::vector<std::uint8_t> sink;
    EXPECT_FALSE(append_byte_array_piece(bad, sink)) << bad;
  }
}

// The byte array travels beside the JSON text and is matched to an argument by key. order_exists
// does not need bytes, so the extra key must not disturb its answer.
TEST_F(DispatcherTest, ByteArrayArgumentTakesThePlaceOfItsKey) {
  const char* rest = R"({"orderNo":"A1","bytes":[9,9,9]})";
  // Replaces an inline value and supplies a missing key alike.
  auto replaced = dispatch_command(state_.get(), "order_exists", rest, ByteArrayArgument{"bytes", {1, 2}});
  EXPECT_EQ(replaced.text, "false");
  // Supplying bytes fills that one key; the required orderNo is still reported as missing.
  auto missing = dispatch_command(state_.get(), "order_exists", "{}", ByteArrayArgument{"bytes", {1}});
  EXPECT_EQ(missing.text,
            "invalid args `orderNo` for command `order_exists`: command order_exists missing required key orderNo");
  // A text argument cannot be satisfied by bytes.
  auto wrong = dispatch_command(state_.get(), "order_exists", "{}", ByteArrayArgument{"orderNo", {1}});
  EXPECT_EQ(wrong.status, Status::Failed);
  EXPECT_TRUE(wrong.text.starts_with("invalid args `orderNo` for command `order_exists`: ")) << wrong.text;
}

// With no state, a call whose arguments are wrong still gets the argument error. "state not
// managed" appears once the arguments have passed, which for load_settings means a text that
// parses as an object.
TEST(DispatcherWithoutState, ArgumentsAreCheckedBeforeTheStateIsNeeded) {
  const struct {
    const char* command;
    const char* args;
    const char* expected;
  } cases[] = {
      {"order_exists", "{}",
       "invalid args `orderNo` for command `order_exists`: command order_exists missing required key orderNo"},
      {"order_exists", R"({"orderNo": "A"})", "state not managed"},
      {"load_settings", "{}", "state not managed"},
      {"load_settings", "[", "invalid args for command `load_settings`: invalid JSON at offset 0: expected an object"},
  };
  for (const auto& c : cases) {
    const auto reply = dispatch_command(nullptr, c.command, c.args);
    EXPECT_EQ(reply.status, CommandReply::Status::Failed) << c.command << " " << c.args;
    EXPECT_EQ(reply.text, c.expected) << c.command << " " << c.args;
  }
}

}  // namespace
}  // namespace velkor::testing
