#include "core/engine_probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "system/loopback_probe.hpp"
#include "system/unique_fd.hpp"

namespace kelvra_desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback server that answers every connection with the same bytes, then
// closes it, or keeps it open for as long as the server lives.
class CannedServer {
 public:
  // Port 0 lets the kernel pick a free port, which getsockname below reads back; a nonzero port
  // lets a test bind one particular port it chose earlier.
  CannedServer(std::string answer, bool closes, std::uint16_t port = 0)
      : answer_(std::move(answer)), closes_(closes) {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // SO_REUSEADDR lets a new server bind a port that a socket closed a moment ago was using.
    const int yes = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 16) != 0) {
      throw std::runtime_error("the test server cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The accept loop runs on its own thread until the destructor shuts the listener down.
    thread_ = std::thread([this] { serve(); });
  }

  // Shutting down the listening socket makes the blocked accept4 fail, so serve() returns and join
  // completes; held connections close afterwards, when held_ is destroyed.
  ~CannedServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  // Locked because serve() writes request_ on the server thread while the test reads it here.
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serve() {
    while (true) {
      // accept4 fails once the listener is shut down, and that is the loop's only exit.
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) return;
      std::string request;
      char buffer[1024];
      // Reads until the blank line that ends the headers, or until the peer closes or errors; a
      // request with no header end is recorded as far as it got.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      {
        std::lock_guard lock(mutex_);
        request_ = request;
      }
      ::send(connection.get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
      // A held connection is never closed by the server, so the probe cannot reach end of stream
      // and must rely on its read timeout.
      if (!closes_) held_.push_back(std::move(connection));
    }
  }

  std::string answer_;
  bool closes_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string request_;
  std::vector<UniqueFd> held_;
  std::thread thread_;
};

// The blank line separates the headers from the body, as the probe expects.
std::string http(const char* status, const std::string& body) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

// A port nothing listens on (free a moment ago).
std::uint16_t unused_port() {
  // The server closes when the function returns, so the port it was given has just been freed and
  // nothing listens on it.
  CannedServer server("", true);
  return server.port();
}

struct VerdictCase {
  const char* name;
  std::string answer;
  bool ready;
};

TEST(ProbeEngineOnce, JudgesTheAnswerNotTheStatus) {
  // Ready requires a response starting with an HTTP/ status line, a body containing the service
  // member with no space after the colon, and valid UTF-8; a 503 still counts when the body
  // matches.
  const VerdictCase cases[] = {
      {"503 naming the service is ready",
       http("503 Service Unavailable", R"({"service":"kelvra-ui","version":"0.1.21"})"), true},
      {"200 naming the service", http("200 OK", R"({"ok":true,"service":"kelvra-ui"})"), true},
      {"HTTP/1.0 answer", "HTTP/1.0 200 OK\r\n\r\n{\"service\":\"kelvra-ui\"}", true},
      {"200 naming another service is not", http("200 OK", R"({"service":"other-ui"})"), false},
      {"white space inside the member is not", http("200 OK", R"({"service": "kelvra-ui"})"),
       false},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\"service\":\"kelvra-ui\"", false},
      {"invalid UTF-8", http("200 OK", "{\"service\":\"kelvra-ui\",\"x\":\"\xFF\"}"), false},
      {"empty answer", "", false},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case, closing every connection, so the probe reads to end of stream.
    CannedServer server(c.answer, true);
    EXPECT_EQ(probe_engine_once(server.port()), c.ready);
  }
}

TEST(ProbeEngineOnce, SendsThePingAsHttp10) {
  CannedServer server(http("200 OK", R"({"service":"kelvra-ui"})"), true);
  ASSERT_TRUE(probe_engine_once(server.port()));
  // The Host header carries the loopback address and the port actually probed.
  EXPECT_EQ(server.request(),
            "GET /api/ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
}

TEST(ProbeEngineOnce, AServerThatNeverClosesFailsAfterTheReadTimeout) {
  CannedServer server(http("200 OK", R"({"service":"kelvra-ui"})"), false);
  const auto start = Clock::now();
  // The held-open connection never ends, so the verdict comes from the read timeout; the bounds
  // place it between 450 ms and 2 s, and the answer read before the timeout still does not count
  // as ready.
  EXPECT_FALSE(probe_engine_once(server.port()));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 2s);
}

TEST(ProbeEngineOnce, NothingListening) { EXPECT_FALSE(probe_engine_once(unused_port())); }

// The server appears only after 350 ms, so the first probes are refused; ping_engine must keep
// retrying, and its result cannot arrive before the server exists.
TEST(PingEngine, KeepsTryingUntilTheEngineListens) {
  const std::uint16_t port = unused_port();
  const auto start = Clock::now();
  std::future<bool> ready = std::async(std::launch::async, [port] {
    return ping_engine([port] { return probe_engine_once(port); });
  });
  std::this_thread::sleep_for(350ms);
  // Binds the very port the probes target, which is why CannedServer accepts an explicit port.
  CannedServer server(http("200 OK", R"({"service":"kelvra-ui"})"), true, port);
  EXPECT_TRUE(ready.get());
  EXPECT_GE(Clock::now() - start, 350ms);
}

// One leading space before the status line is enough to reject the answer, while a 500 status is
// still accepted.
TEST(IsEngineAnswer, NeedsTheHttpPrefixAtTheStart) {
  EXPECT_FALSE(is_engine_answer(" HTTP/1.1 200 OK\r\n\r\n{\"service\":\"kelvra-ui\"}"));
  EXPECT_TRUE(is_engine_answer("HTTP/1.1 500 x\r\n\r\n{\"service\":\"kelvra-ui\"}"));
}

}  // namespace
}  // namespace kelvra_desktop
