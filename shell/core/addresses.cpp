/*
 * Builds the addresses the window visits (the own-origin start page, the engine page on loopback
 * with its token, and the fallback page with a query-encoded reason) and recognises own-origin
 * addresses by prefix.
 */
#include "core/addresses.hpp"

#include "core/query_value.hpp"

namespace kelvra_desktop {

std::string start_address() { return std::string(kOwnOrigin) + std::string(kStartPage); }

std::string engine_page_address(std::uint16_t port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) +
         "/?shell=desktop&local=1&t=" + std::string(token);
}

std::string fallback_address(std::string_view reason) {
  return std::string(kOwnOrigin) +
         "index.html?shell=desktop&fallback=" + encode_query_value(reason);
}

bool is_own_origin(std::string_view address) { return address.starts_with(kOwnOrigin); }

std::optional<std::string_view> own_origin_path(std::string_view address) {
  if (!is_own_origin(address)) return std::nullopt;
  std::string_view path = address.substr(kOwnOrigin.size() - 1);
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace kelvra_desktop
