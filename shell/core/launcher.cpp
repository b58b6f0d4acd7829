/*
 * Runs the engine's start-up. It resolves the script and sidecar paths and spawns the sidecar. It
 * then waits up to the deadline for the port and token on standard output, probes the port, and
 * sends the main window to the engine page. Each failure becomes a sentence built from reasons,
 * and run_launcher sends the window to the fallback page with it. Output events are listened to
 * only while launch_engine runs.
 */
#include "core/launcher.hpp"

#include "core/addresses.hpp"
#include "core/announcement.hpp"
#include "core/engine_probe.hpp"
#include "core/utf8_text.hpp"

namespace kelvra_desktop {
namespace {

using Reason = std::optional<std::string>;

std::string reason(std::string_view text, std::string_view detail = {}) {
  return std::string(text) + std::string(detail);
}

// Stops listening to the engine however the launcher ends; the reader
// threads then drain and drop its output for as long as it runs.
class ListeningScope {
 public:
  explicit ListeningScope(std::shared_ptr<SidecarEvents> events) : events_(std::move(events)) {}
  ListeningScope(const ListeningScope&) = delete;
  ListeningScope& operator=(const ListeningScope&) = delete;
  // Runs on every return path of launch_engine, success included, so later output is dropped
  // instead of queued.
  ~ListeningScope() { events_->stop_listening(); }

 private:
  std::shared_ptr<SidecarEvents> events_;
};

Result<Announcement> await_announcement(SidecarEvents& events) {
  // There is one deadline for the whole wait rather than one per event, so an engine that keeps
  // writing but never announces still times out after 15 seconds.
  const auto deadline = SidecarEvents::Clock::now() + kAnnouncementDeadline;
  Announcement known;
  while (!known.complete()) {
    SidecarEvents::Received received = events.receive_until(deadline);
    if (received.status == SidecarEvents::Status::kTimedOut) {
      return Result<Announcement>::fail(reason(reasons::kNotFinished));
    }
    if (received.status == SidecarEvents::Status::kClosed) {
      return Result<Announcement>::fail(reason(reasons::kClosedSilently));
    }
    const SidecarEvent& event = *received.event;
    // Termination before both port and token are known is a failure, even if one of them was read.
    // Event kinds other than output lines are skipped.
    if (event.kind == SidecarEvent::Kind::kTerminated) {
      return Result<Announcement>::fail(reason(reasons::kStoppedEarly));
    }
    if (event.kind == SidecarEvent::Kind::kOutputLine) {
      known = read_announcement(std::move(known), event.data);
    }
  }
  return Result<Announcement>::ok(std::move(known));
}

Reason open_engine_page(Runtime& runtime, const Announcement& announcement) {
  const std::optional<NavigationFailure> failure =
      runtime.navigate_main_window(engine_page_address(*announcement.port, *announcement.token));
  if (!failure) return std::nullopt;
  switch (failure->kind) {
    case NavigationFailure::Kind::kWindowGone:
      return reason(reasons::kWindowGone);
    case NavigationFailure::Kind::kBadAddress:
      return reason(reasons::kBadAddress, failure->detail);
    case NavigationFailure::Kind::kRequestFailed:
      return reason(reasons::kNotOpened, failure->detail);
  }
  // Reached only if kind holds a value outside the enum's named cases.
  return reason(reasons::kNotOpened, failure->detail);
}

}  // namespace

std::optional<std::string> launch_engine(Runtime& runtime, Engine& engine) {
  Result<std::filesystem::path> resources = runtime.resource_dir();
  if (!resources) return reason(reasons::kFilesMissing, resources.error());
  // The script path is passed on as text, converted to UTF-8 by utf8_lossy.
  const std::string script = utf8_lossy((resources.value() / kEngineScript).string());

  Result<std::filesystem::path> executables = runtime.executable_dir();
  if (!executables) return reason(reasons::kBinaryMissing, executables.error());

  Result<Sidecar> sidecar =
      runtime.spawn(executables.value() / kSidecarName, {script, "serve-app", "--port", "0"});
  if (!sidecar) return reason(reasons::kWouldNotStart, sidecar.error());
  const std::shared_ptr<SidecarEvents> events = sidecar.value().events;
  const ListeningScope listening(events);
  // The child is stored before the wait, so an exit that begins while the launcher waits still
  // finds and kills it.
  engine.store(std::move(sidecar.value().child));

  Result<Announcement> announcement = await_announcement(*events);
  // The announcement error is already a full reason sentence.
  if (!announcement) return announcement.error();
  // Both port and token are set here, because await_announcement succeeds only once complete()
  // holds.
  const std::uint16_t port = *announcement.value().port;
  if (!ping_engine([&runtime, port] { return runtime.engine_answers(port); })) {
    return reason(reasons::kNoAnswer, std::to_string(port));
  }
  return open_engine_page(runtime, announcement.value());
}

void fall_back(Runtime& runtime, std::string_view why) {
  runtime.navigate_main_window(fallback_address(why));
}

void run_launcher(Runtime& runtime, Engine& engine) {
  if (std::optional<std::string> why = launch_engine(runtime, engine)) fall_back(runtime, *why);
}

}  // namespace kelvra_desktop
