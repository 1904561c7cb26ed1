#pragma once

// A directory of a test's own, made fresh under the system's temporary
// directory and removed with all it holds when the object goes, so that a test
// leaves nothing behind however it ends (an ASSERT, an exception, a skip).
// Made and dropped on the test's own thread: the bookkeeping has no lock.

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace scratch_detail {

namespace fs = std::filesystem;

// A new directory named `stem` and six random characters, inside `parent`.
inline fs::path make_unique_directory(const fs::path& parent, std::string_view stem) {
  std::string name(stem);
  // A test's name may hold '/' (parameterized tests): one level, never a path.
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  std::string pattern = (parent / (name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw fs::filesystem_error("cannot make a scratch directory", parent,
                               std::error_code(errno, std::generic_category()));
  return pattern;
}

// A death test in gtest's "threadsafe" style runs the test again in a child
// process, which ends with _exit inside the statement: no destructor of the
// child runs, so its own scratch directories would stay. Hence every scratch
// directory of a process lies in one root of that process, named in this
// variable while in use; a child makes its root inside the one it inherits,
// and the parent's removal takes the child's leftovers too.
inline constexpr const char* root_variable = "DEMO_TEST_SCRATCH_ROOT";

struct Root {
  pid_t owner = -1;  // a forked child holds its parent's copy, and must not remove it
  int users = 0;
  fs::path path;
  bool inherited = false;  // the variable was set before this root: to `inherited_value`
  std::string inherited_value;
};

inline Root& root() {
  static Root r;
  return r;
}

inline const fs::path& acquire_root() {
  Root& r = root();
  if (r.owner != getpid()) {
    r.owner = getpid();
    r.users = 0;
  }
  if (r.users == 0) {
    fs::path parent = fs::temp_directory_path();
    const char* inherited = std::getenv(root_variable);
    r.inherited = inherited != nullptr;
    r.inherited_value = r.inherited ? inherited : "";
    std::error_code error;
    if (r.inherited && fs::is_directory(inherited, error)) parent = inherited;
    r.path = make_unique_directory(parent, "demo-tests");
    setenv(root_variable, r.path.c_str(), 1);
  }
  ++r.users;
  return r.path;
}

inline void release_root() {
  Root& r = root();
  if (r.owner != getpid() || --r.users > 0) return;
  std::error_code ignored;
  fs::remove_all(r.path, ignored);
  if (r.inherited)
    setenv(root_variable, r.inherited_value.c_str(), 1);
  else
    unsetenv(root_variable);
}

}  // namespace scratch_detail

class ScratchDir {
 public:
  // `label` starts the directory's name, to tell whose it is while it exists.
  explicit ScratchDir(std::string_view label = "scratch") : owner_(getpid()) {
    const std::filesystem::path& root = scratch_detail::acquire_root();
    try {
      path_ = scratch_detail::make_unique_directory(root, label);
    } catch (...) {
      scratch_detail::release_root();
      throw;
    }
  }
  ~ScratchDir() {
    // A forked child (a death test, a fork of the test's own) ends before its
    // parent, which still uses the directory.
    if (owner_ != getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    scratch_detail::release_root();
  }

  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Only on a named object: a temporary's directory would be gone at once.
  const std::filesystem::path& path() const& { return path_; }
  const std::filesystem::path& path() const&& = delete;
  std::filesystem::path operator/(const std::filesystem::path& name) const& { return path_ / name; }
  std::filesystem::path operator/(const std::filesystem::path& name) const&& = delete;

 private:
  const pid_t owner_;
  std::filesystem::path path_;
};
