/*
 * Builds the probe's ping request, recognises the engine's answer, and retries a caller-given
 * attempt up to kProbeAttempts times.
 */
#include "core/engine_probe.hpp"

#include <thread>

#include "core/utf8_text.hpp"

namespace kelvra_desktop {

std::string ping_request(std::uint16_t port) {
  return "GET /api/ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
}

bool is_engine_answer(std::string_view answer) {
  const std::string member = "\"service\":\"" + std::string(kEngineServiceName) + "\"";
  // Matches the member only when it is written without spaces around the colon, anywhere in the
  // answer, headers included.
  return is_valid_utf8(answer) && answer.starts_with("HTTP/1.") &&
         answer.find(member) != std::string_view::npos;
}

bool ping_engine(const std::function<bool()>& attempt) {
  for (int tried = 0; tried < kProbeAttempts; ++tried) {
    if (attempt()) return true;
    // Also pauses after the last failure, so a probe that never succeeds blocks for at least 100 ×
    // 100 ms.
    std::this_thread::sleep_for(kProbePause);
  }
  return false;
}

}  // namespace kelvra_desktop
