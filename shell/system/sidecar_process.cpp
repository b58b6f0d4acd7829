/*
 * Starts the engine as a child process and turns its output streams into events. spawn_sidecar
 * makes four close-on-exec pipes and forks. The child places its pipe ends on its standard streams
 * before execv, and a fourth pipe carries an execv failure back to the parent as an errno value.
 * The parent hands stdout and stderr to a detached thread, read_then_reap, which polls both
 * streams, splits them into lines through StreamReader, reaps the child and then closes the shared
 * SidecarEvents. The caller gets the pid and the stdin write end in a ChildProcess, together with
 * the same events object.
 */
#include "system/sidecar_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

#include "system/child_process.hpp"

namespace kelvra_desktop {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends are close-on-exec, so a pipe reaches the engine only where dup2 copies it onto a
// standard stream, because the copy does not carry the flag.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return Result<Pipe>::fail(std::system_category().message(errno));
  }
  return Result<Pipe>::ok(Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])});
}

// Runs in the forked child, so only async-signal-safe calls.
[[noreturn]] void become_sidecar(pid_t parent, const char* program, char* const argv[],
                                 int stdin_read, int stdout_write, int stderr_write,
                                 int exec_error_write) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The shell may have died before the line above took effect.
  if (::getppid() != parent) ::_exit(127);
  // The child inherits the forking thread's signal mask, and execv keeps it, so it is emptied
  // before the engine starts.
  sigset_t nothing;
  ::sigemptyset(&nothing);
  ::sigprocmask(SIG_SETMASK, &nothing, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int sources[3] = {stdin_read, stdout_write, stderr_write};
  for (int i = 0; i < 3; ++i) {
    // If a pipe end already has the target number, dup2 would do nothing and leave close-on-exec
    // set, so the flag is cleared directly instead.
    if (sources[i] == targets[i]) {
      ::fcntl(targets[i], F_SETFD, 0);
    } else {
      ::dup2(sources[i], targets[i]);
    }
  }
  // Nothing of the shell's own descriptors reaches the engine.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program, argv);
  // execv returns only when it fails. On success the close-on-exec write end closes, and the
  // parent reads end of file instead of this errno.
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(exec_error_write, &error, sizeof error);
  ::_exit(127);
}

// One of the child's two output streams, cut into lines as it arrives.
struct OutputStream {
  UniqueFd fd;
  SidecarEvent::Kind kind;
  // Holds the bytes after the last newline until the line is complete or the stream ends.
  std::string pending;
};

class StreamReader {
 public:
  StreamReader(std::shared_ptr<SidecarEvents> events, ErrorLineSink on_error_line)
      : events_(std::move(events)), on_error_line_(std::move(on_error_line)) {}

  // Reads what the stream has ready; closes it at its end or on an error.
  void read_ready(OutputStream& stream) {
    char buffer[8192];
    const ssize_t got = ::read(stream.fd.get(), buffer, sizeof buffer);
    // An interrupted or would-block read leaves the stream open for the next poll.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got < 0) {
      events_->send(
          {SidecarEvent::Kind::kReadError, std::system_category().message(errno), {}, {}});
    }
    // At end of file (0) or after an error, a last line without a newline is still delivered. The
    // descriptor is then reset, and read_then_reap treats that as the end of the stream.
    if (got <= 0) {
      if (!stream.pending.empty()) deliver(stream.kind, std::exchange(stream.pending, {}));
      stream.fd.reset();
      return;
    }
    stream.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    // For example, with pending "a\nb\nc", the lines "a\n" and "b\n" go out with their newlines,
    // and "c" waits for more bytes.
    while ((end = stream.pending.find('\n')) != std::string::npos) {
      deliver(stream.kind, stream.pending.substr(0, end + 1));
      stream.pending.erase(0, end + 1);
    }
  }

 private:
  void deliver(SidecarEvent::Kind kind, std::string line) {
    // The sink sees each error line before it is queued as an event.
    if (kind == SidecarEvent::Kind::kErrorLine && on_error_line_) on_error_line_(line);
    events_->send({kind, std::move(line), {}, {}});
  }

  std::shared_ptr<SidecarEvents> events_;
  ErrorLineSink on_error_line_;
};

// One thread per child: both streams are read until both have ended, and only
// then is the child reaped, so termination always follows the last line.
void read_then_reap(pid_t pid, std::array<OutputStream, 2> streams,
                    std::shared_ptr<SidecarEvents> events, ErrorLineSink on_error_line) {
  StreamReader reader(events, std::move(on_error_line));
  // The loop keeps going while either stream still holds a descriptor.
  const auto open = [&streams] { return streams[0].fd || streams[1].fd; };
  while (open()) {
    std::array<pollfd, 2> watched{};
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // A negative descriptor is skipped by poll: that stream has ended.
      watched[i] = {streams[i].fd ? streams[i].fd.get() : -1, POLLIN, 0};
    }
    // poll waits with no timeout. A failure other than EINTR stops reading, but the child is still
    // reaped below.
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      events->send({SidecarEvent::Kind::kReadError, std::system_category().message(errno), {}, {}});
      break;
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // Any revents, including POLLHUP or POLLERR, lead to a read, which then finds the end or the
      // error and closes the stream.
      if (watched[i].revents != 0) reader.read_ready(streams[i]);
    }
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // kTerminated is sent only for a successful reap, with exit_code or signal set according to how
  // the child ended. The events are closed in every case.
  if (reaped == pid) {
    SidecarEvent terminated{SidecarEvent::Kind::kTerminated, {}, {}, {}};
    if (WIFEXITED(status)) terminated.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) terminated.signal = WTERMSIG(status);
    events->send(std::move(terminated));
  }
  events->close();
}

Result<Sidecar> failure(int error) {
  return Result<Sidecar>::fail(std::system_category().message(error));
}

}  // namespace

Result<Sidecar> spawn_sidecar(const std::filesystem::path& program,
                              const std::vector<std::string>& args, ErrorLineSink on_error_line) {
  // All four pipes are made before any of them is checked. The first failure is returned, and the
  // pipes already made close with their Results.
  Result<Pipe> input = make_pipe();
  Result<Pipe> output = make_pipe();
  Result<Pipe> errors = make_pipe();
  Result<Pipe> exec_error = make_pipe();
  for (const Result<Pipe>* pipe : {&input, &output, &errors, &exec_error}) {
    if (!*pipe) return Result<Sidecar>::fail(pipe->error());
  }
  const std::string program_text = program.string();
  // argv[0] is the program path, followed by args. The argv pointers point into arguments, which
  // stays alive until execv in the child.
  std::vector<std::string> arguments{program_text};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The pid is taken before fork so that the child can compare getppid against it and see whether
  // the parent has already gone.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return failure(errno);
  if (pid == 0) {
    become_sidecar(parent, program_text.c_str(), argv.data(), input.value().read.get(),
                   output.value().write.get(), errors.value().write.get(),
                   exec_error.value().write.get());
  }
  // Set on both sides so a kill of the group works whoever runs first.
  ::setpgid(pid, pid);
  // The parent closes the child's ends. If the output write ends stayed open, the reader would
  // never see end of file. If the exec-error write end stayed open, the read below would block.
  input.value().read.reset();
  output.value().write.reset();
  errors.value().write.reset();
  exec_error.value().write.reset();

  int exec_errno = 0;
  ssize_t got;
  do {
    // This read gets either 0, once execv succeeds and the child's copy of the write end closes,
    // or the errno that the child wrote.
    got = ::read(exec_error.value().read.get(), &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  // When execv failed, the child is reaped at once, and its errno becomes the spawn error.
  if (got == sizeof exec_errno) {
    ::waitpid(pid, nullptr, 0);
    return failure(exec_errno);
  }

  auto events = std::make_shared<SidecarEvents>();
  std::array<OutputStream, 2> streams{
      OutputStream{std::move(output.value().read), SidecarEvent::Kind::kOutputLine, {}},
      OutputStream{std::move(errors.value().read), SidecarEvent::Kind::kErrorLine, {}}};
  // The detached thread owns both output descriptors and shares events with the returned Sidecar,
  // so it keeps draining the pipes after the caller lets go.
  std::thread(read_then_reap, pid, std::move(streams), events, std::move(on_error_line)).detach();
  return Result<Sidecar>::ok(
      Sidecar{std::make_unique<ChildProcess>(pid, std::move(input.value().write)), events});
}

}  // namespace kelvra_desktop
