#include "system/stderr_echo.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/engine_stderr.hpp"

namespace kelvra_desktop {

void echo_engine_stderr(std::string_view line) {
  // One write per line, so lines from other threads do not interleave within it.
  const std::string text = engine_stderr_line(line);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // A closed or broken standard error only loses the echo.
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace kelvra_desktop
