/*
 * Feeds the engine's output to read_announcement one chunk at a time and checks the port and token
 * it ends up with. It then checks when an Announcement counts as complete.
 */
#include "core/announcement.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvra_desktop {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> chunks;  // one per output event
  Announcement want;
};

// The expected value {} means neither the port nor the token is known. The cases show the rules: a
// line must start with the prefix at its first column and in upper case, values are trimmed, and a
// port may have a plus sign or leading zeros but must be digits only and at most 65535. A later
// line replaces an earlier one, a bad port clears a known port, and a token is read even without a
// final newline.
std::vector<Case> cases() {
  return {
      {"port then token", {"KELVRA_APP_PORT=8080\n", "KELVRA_APP_TOKEN=abc\n"}, {8080, "abc"}},
      {"token before port", {"KELVRA_APP_TOKEN=abc\n", "KELVRA_APP_PORT=8080\n"}, {8080, "abc"}},
      {"both in one chunk", {"noise\nKELVRA_APP_TOKEN=t\nKELVRA_APP_PORT=1\n"}, {1, "t"}},
      {"CRLF endings", {"KELVRA_APP_PORT=443\r\nKELVRA_APP_TOKEN=abc\r\n"}, {443, "abc"}},
      {"spaces around the value",
       {"KELVRA_APP_PORT=  42 \n", "KELVRA_APP_TOKEN=\t x-y \n"},
       {42, "x-y"}},
      {"Unicode white space trimmed", {"KELVRA_APP_TOKEN=\xC2\xA0tok\xE3\x80\x80\n"}, {{}, "tok"}},
      {"a space before the prefix", {" KELVRA_APP_PORT=42\n", " KELVRA_APP_TOKEN=a\n"}, {}},
      {"prefix in other case", {"kelvra_app_port=42\n"}, {}},
      {"leading plus", {"KELVRA_APP_PORT=+42\n"}, {42, {}}},
      {"leading zeros", {"KELVRA_APP_PORT=0080\n"}, {80, {}}},
      {"highest port", {"KELVRA_APP_PORT=65535\n"}, {65535, {}}},
      {"port too large", {"KELVRA_APP_PORT=65536\n"}, {}},
      {"huge port", {"KELVRA_APP_PORT=99999999999999999999\n"}, {}},
      {"negative port", {"KELVRA_APP_PORT=-1\n"}, {}},
      {"plus alone", {"KELVRA_APP_PORT=+\n"}, {}},
      {"digits with inner space", {"KELVRA_APP_PORT=4 2\n"}, {}},
      {"empty port", {"KELVRA_APP_PORT=\n"}, {}},
      {"a bad port makes the port unknown again",
       {"KELVRA_APP_PORT=42\n", "KELVRA_APP_PORT=later\n"},
       {}},
      {"a good port after a bad one", {"KELVRA_APP_PORT=x\nKELVRA_APP_PORT=7\n"}, {7, {}}},
      {"later announcement replaces", {"KELVRA_APP_TOKEN=a\n", "KELVRA_APP_TOKEN=b\n"}, {{}, "b"}},
      {"empty token", {"KELVRA_APP_TOKEN=\n"}, {{}, ""}},
      {"empty token without newline", {"KELVRA_APP_TOKEN="}, {{}, ""}},
      {"invalid UTF-8 is replaced",
       {"KELVRA_APP_TOKEN=a\xFF"
        "b\n"},
       {{},
        "a\xEF\xBF\xBD"
        "b"}},
      {"invalid UTF-8 elsewhere does not hide a line", {"\xC3\nKELVRA_APP_PORT=9\n"}, {9, {}}},
  };
}

TEST(ReadAnnouncement, ReadsTheEnginesLines) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Announcement known;
    // Each chunk is read against the state returned for the previous chunk, so values carry over
    // until a later line replaces or clears them.
    for (const std::string& chunk : c.chunks) known = read_announcement(known, chunk);
    EXPECT_EQ(known.port, c.want.port);
    EXPECT_EQ(known.token, c.want.token);
  }
}

TEST(ReadAnnouncement, CompleteOnlyWithPortAndToken) {
  EXPECT_FALSE((Announcement{8080, std::nullopt}.complete()));
  EXPECT_FALSE((Announcement{std::nullopt, "t"}.complete()));
  // An empty token still counts as present; only a missing port or a missing token makes the
  // announcement incomplete.
  EXPECT_TRUE((Announcement{8080, ""}.complete()));
}

}  // namespace
}  // namespace kelvra_desktop
