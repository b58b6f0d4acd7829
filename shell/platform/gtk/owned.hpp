#pragma once

#include <glib-object.h>

#include <memory>

namespace kelvra_desktop {

// Gives a GLib-style reference back with the function made for its type.
template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* handle) const {
    Release(handle);
  }
};

// The owner of one reference this layer takes (a GObject by default), so no
// early return can leak it.
template <class T, auto Release = g_object_unref>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace kelvra_desktop
