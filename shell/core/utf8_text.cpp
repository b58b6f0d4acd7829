/*
 * Checks, repairs and trims UTF-8 text with one shared decoder. sequence_at checks a sequence
 * against the well-formed byte ranges and reports either its length or the length of the maximal
 * invalid subpart. utf8_lossy copies valid sequences and swaps each invalid subpart for one
 * replacement character, is_valid_utf8 stops at the first invalid one, and trim_white_space
 * decodes characters at both ends and drops those is_white_space accepts.
 */
#include "core/utf8_text.hpp"

#include <cstdint>

namespace kelvra_desktop {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct ByteRange {
  std::uint8_t low;
  std::uint8_t high;
};

// How many bytes a sequence with this lead byte has, and the allowed range
// of its first continuation byte (which rules out overlongs and surrogates).
struct LeadByte {
  std::size_t length;
  ByteRange first_continuation;
};

// Lead bytes 80 to C1 and F5 to FF start no valid sequence and give length 0.
LeadByte classify_lead(std::uint8_t byte) {
  if (byte < 0x80) return {1, {0, 0}};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, {0x80, 0xBF}};
  if (byte == 0xE0) return {3, {0xA0, 0xBF}};
  if (byte == 0xED) return {3, {0x80, 0x9F}};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, {0x80, 0xBF}};
  if (byte == 0xF0) return {4, {0x90, 0xBF}};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, {0x80, 0xBF}};
  if (byte == 0xF4) return {4, {0x80, 0x8F}};
  return {0, {0, 0}};
}

// The length of the valid sequence at `at`, or 0 with `invalid` set to the
// length of the maximal invalid subpart there (at least 1).
std::size_t sequence_at(std::string_view bytes, std::size_t at, std::size_t& invalid) {
  const LeadByte lead = classify_lead(static_cast<std::uint8_t>(bytes[at]));
  if (lead.length == 0) {
    invalid = 1;
    return 0;
  }
  for (std::size_t k = 1; k < lead.length; ++k) {
    const ByteRange range = k == 1 ? lead.first_continuation : ByteRange{0x80, 0xBF};
    // A cut-off or out-of-range continuation reports k, the bytes taken so far: E2 82 41 gives
    // invalid 2, leaving 41 to be read on its own.
    if (at + k >= bytes.size()) {
      invalid = k;
      return 0;
    }
    const auto byte = static_cast<std::uint8_t>(bytes[at + k]);
    if (byte < range.low || byte > range.high) {
      invalid = k;
      return 0;
    }
  }
  return lead.length;
}

char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (length == 1) return lead;
  // The lead keeps its low bits, masked by 0x7F shifted by the length: C3 A9 gives 0x03 << 6 |
  // 0x29, which is U+00E9.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<std::uint8_t>(text[at + k]) & 0x3F);
  }
  return code;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  // Reserved at the input size; the output can grow past it, since each invalid subpart becomes
  // the three-byte replacement.
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t length = sequence_at(bytes, at, invalid);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(kReplacement);
      // invalid is at least 1, so the loop always moves forward.
      at += invalid;
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t length = sequence_at(bytes, at, invalid);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t invalid = 0;
    const std::size_t length = sequence_at(text, begin, invalid);
    if (length == 0 || !is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Walks back from end over continuation bytes to a lead, never past begin.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    std::size_t invalid = 0;
    const std::size_t length = sequence_at(text, start, invalid);
    // The sequence must be valid and end exactly at end; an invalid or cut-off tail stops the
    // trim, as does any character outside is_white_space.
    if (length != end - start || !is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kelvra_desktop
