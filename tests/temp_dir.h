// A private temporary folder for a test's files, removed with everything in it when the
// test ends (header only: the tool's tests link none of the module's test support).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing_support {

class TempDir {
 public:
  // A new folder $TMPDIR/<prefix>-XXXXXX (/tmp without TMPDIR).
  explicit TempDir(const std::string& prefix = "pelzar-test") {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder " + name);
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;  // what cannot be removed stays behind in the temporary folder
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testing_support
