/*
 * Prefixes one engine stderr line and normalises its ending, so "oops\r\n" becomes "kelvra engine:
 * oops\n".
 */
#include "core/engine_stderr.hpp"

namespace kelvra_desktop {

std::string engine_stderr_line(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(kEngineStderrPrefix) + std::string(line) + "\n";
}

}  // namespace kelvra_desktop
