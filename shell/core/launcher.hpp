#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine.hpp"
#include "core/runtime.hpp"

namespace kelvra_desktop {

inline constexpr std::string_view kEngineScript = "resources/bin/kelvra.mjs";
inline constexpr std::string_view kSidecarName = "kelvra-sidecar";
inline constexpr std::chrono::seconds kAnnouncementDeadline{15};

namespace reasons {
inline constexpr std::string_view kFilesMissing =
    "the Kelvra engine files are missing from this build: ";
inline constexpr std::string_view kBinaryMissing =
    "the Kelvra engine binary is missing from this build: ";
inline constexpr std::string_view kWouldNotStart =
    "this machine would not start the Kelvra engine: ";
inline constexpr std::string_view kNotFinished = "the Kelvra engine did not finish starting";
inline constexpr std::string_view kClosedSilently =
    "the Kelvra engine closed without announcing itself";
inline constexpr std::string_view kStoppedEarly = "the Kelvra engine stopped before it was ready";
inline constexpr std::string_view kNoAnswer = "the Kelvra engine did not answer on 127.0.0.1:";
inline constexpr std::string_view kWindowGone = "the main window is gone";
inline constexpr std::string_view kBadAddress = "bad engine URL: ";
inline constexpr std::string_view kNotOpened = "could not open the local surface: ";
}  // namespace reasons

// Starts the engine, waits for its announcement, probes it and sends the
// window to its page. Nothing on success; otherwise the reason.
std::optional<std::string> launch_engine(Runtime& runtime, Engine& engine);

// Sends the window to the stored client with the reason in its address.
void fall_back(Runtime& runtime, std::string_view reason);

// The launcher task: launches the engine and, on any failure, falls back.
void run_launcher(Runtime& runtime, Engine& engine);

}  // namespace kelvra_desktop
