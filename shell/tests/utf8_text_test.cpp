/*
 * Checks lossy UTF-8 decoding, the validity test and Unicode white-space trimming against tables
 * of byte strings and their expected results.
 */
#include "core/utf8_text.hpp"

#include <gtest/gtest.h>

namespace kelvra_desktop {
namespace {

// U+FFFD, the replacement character, encoded in UTF-8.
constexpr const char* kFffd = "\xEF\xBF\xBD";

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string want;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
  const std::string r = kFffd;
  // There is one replacement per maximal invalid subpart. E2 82 is a valid prefix cut short, so it
  // becomes one. C0 and FF never start a sequence, and ED A0 and F4 90 break at the second byte,
  // so each of their bytes counts alone.
  const LossyCase cases[] = {
      {"ASCII", "abc", "abc"},
      {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"truncated sequence is one replacement",
       "\xE2\x82"
       "a",
       r + "a"},
      {"truncated at the end", "a\xF0\x9F\x98", "a" + r},
      {"overlong encoding", "\xC0\x80", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"invalid lead", "\xFF", r},
  };
  for (const LossyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_lossy(c.bytes), c.want);
    // Input is valid exactly when lossy decoding leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.want);
  }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n\v\fa", "a"},
      {"\xC2\xA0"
       "a\xE2\x80\x83",
       "a"},
      {"\xE3\x80\x80", ""},
      {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},  // a zero-width space is not white space
      {"", ""},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(trim_white_space(text), want);
  }
}

}  // namespace
}  // namespace kelvra_desktop
