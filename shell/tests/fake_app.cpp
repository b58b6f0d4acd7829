/*
 * Builds a temporary application folder and a runtime that starts real sidecars from it but
 * records navigations instead of showing a window. FakeApp creates the folder and removes it on
 * destruction, and use_fake_engine or use_sidecar_script then put a sidecar in it. FakeRuntime
 * reports that folder as both its resource and executable directory, remembers the pid of the last
 * child it spawned, and can decode the reason out of a fallback navigation.
 */
#include "fake_app.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "core/addresses.hpp"
#include "core/asset_lookup.hpp"

namespace kelvra_desktop::testing {
namespace {

// The stream is checked after writing, so a failed open or write throws instead of leaving a
// missing or short file.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

FakeApp::FakeApp() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kelvra-launcher-XXXXXX").string();
  // mkdtemp rewrites the X characters in place, so pattern then holds the name of the directory it
  // created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::filesystem::create_directories(dir_ / "resources" / "bin");
}

FakeApp::~FakeApp() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(dir_, ignored);
}

void FakeApp::use_fake_engine(const std::string& options) {
  // The options are pasted into the generated module as source text, so they must be a valid
  // object literal.
  std::filesystem::create_symlink(KELVRA_TEST_NODE, dir_ / "kelvra-sidecar");
  write_file(dir_ / "resources" / "bin" / "kelvra.mjs", "import { run } from '" KELVRA_TEST_FIXTURES
                                                        "/fake-engine.mjs';\nawait run(" +
                                                            options + ");\n");
}

void FakeApp::use_sidecar_script(const std::string& body) {
  const std::filesystem::path sidecar = dir_ / "kelvra-sidecar";
  write_file(sidecar, "#!/bin/sh\n" + body + "\n");
  // owner_all replaces the file's permissions and makes the script executable by its owner.
  std::filesystem::permissions(sidecar, std::filesystem::perms::owner_all);
}

FakeRuntime::FakeRuntime(const Path& dir)
    : resources(Result<Path>::ok(dir)), executables(Result<Path>::ok(dir)) {}

Result<Sidecar> FakeRuntime::spawn(const Path& program, const std::vector<std::string>& args) {
  // child is set only when a spawn succeeds, so a failed spawn leaves any earlier pid in place.
  Result<Sidecar> sidecar = spawner ? spawner(program, args) : SystemRuntime::spawn(program, args);
  if (sidecar) child = sidecar.value().child->pid();
  return sidecar;
}

std::optional<NavigationFailure> FakeRuntime::navigate_main_window(const std::string& address) {
  navigations.push_back(address);
  return navigation_failure;
}

std::optional<std::string> FakeRuntime::fallback_reason() const {
  // The fallback address for an empty reason is its fixed prefix; only a last navigation that
  // starts with it yields a reason, namely the percent-decoded remainder.
  const std::string prefix = fallback_address("");
  if (navigations.empty() || !navigations.back().starts_with(prefix)) return std::nullopt;
  return percent_decode(std::string_view(navigations.back()).substr(prefix.size()));
}

}  // namespace kelvra_desktop::testing
