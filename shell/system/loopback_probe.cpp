/*
 * Makes one probe of the engine over loopback. It opens a blocking TCP connection to kProbeHost on
 * the given port, limits each read by kProbeReadTimeout, sends the ping request in full, then
 * reads the whole reply until the peer closes and lets is_engine_answer judge it. A failure at any
 * step makes the probe false, and the socket closes when its UniqueFd goes out of scope.
 */
#include "system/loopback_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "core/engine_probe.hpp"
#include "system/unique_fd.hpp"

namespace kelvra_desktop {
namespace {

// An empty UniqueFd tells the caller there is no connection, whether socket creation or connect
// failed.
UniqueFd connect_loopback(std::uint16_t port) {
  UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, std::string(kProbeHost).c_str(), &address.sin_addr);
  int status;
  do {
    status = ::connect(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (status != 0 && errno == EINTR);
  if (status != 0) return {};
  return socket_fd;
}

void set_receive_timeout(int socket_fd) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(kProbeReadTimeout);
  timeval timeout{};
  // For example, a timeout of 1.5 s is 1'500'000 microseconds, which splits into tv_sec 1 and
  // tv_usec 500'000.
  timeout.tv_sec = static_cast<time_t>(micros.count() / 1'000'000);
  timeout.tv_usec = static_cast<suseconds_t>(micros.count() % 1'000'000);
  // Without the timeout the read merely waits longer; the probe goes on.
  ::setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

bool send_all(int socket_fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE in the shell. A short
    // send leaves the rest of the bytes for the next turn of the loop.
    const ssize_t sent = ::send(socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Everything up to the peer's close, or false on an error or a timeout.
bool read_to_close(int socket_fd, std::string& answer) {
  char buffer[4096];
  while (true) {
    const ssize_t got = ::recv(socket_fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool probe_engine_once(std::uint16_t port) {
  const UniqueFd socket_fd = connect_loopback(port);
  if (!socket_fd) return false;
  set_receive_timeout(socket_fd.get());
  if (!send_all(socket_fd.get(), ping_request(port))) return false;
  std::string answer;
  // The answer is judged only if the engine closed the connection itself; a timeout or read error
  // returns false before any check.
  return read_to_close(socket_fd.get(), answer) && is_engine_answer(answer);
}

}  // namespace kelvra_desktop
