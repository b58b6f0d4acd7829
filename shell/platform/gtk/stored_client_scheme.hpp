#pragma once

#include <webkit2/webkit2.h>

namespace kelvra_desktop {

// Serves the stored client on the application's own origin, a secure and
// CORS-enabled scheme.
void register_stored_client_scheme(WebKitWebContext* context);

}  // namespace kelvra_desktop
