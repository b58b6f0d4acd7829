#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelvra_desktop {

inline constexpr std::string_view kProbeHost = "127.0.0.1";
inline constexpr std::string_view kEngineServiceName = "kelvra-ui";
inline constexpr std::chrono::milliseconds kProbeReadTimeout{500};
inline constexpr int kProbeAttempts = 100;
inline constexpr std::chrono::milliseconds kProbePause{100};

// The exact HTTP/1.0 request the probe sends.
std::string ping_request(std::uint16_t port);

// Whether a complete answer comes from the engine: an HTTP/1.x answer, valid
// UTF-8, naming the service. The status code is not looked at.
bool is_engine_answer(std::string_view answer);

// Up to 100 attempts with a pause after each failure. Blocks the calling
// thread for the whole probe.
bool ping_engine(const std::function<bool()>& attempt);

}  // namespace kelvra_desktop
