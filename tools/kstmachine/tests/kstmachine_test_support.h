// What the machine tool's tests share: running the tool in this process, and a folder of their own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

namespace kstmachine_test {

// What one run of the tool answered and wrote.
struct ToolResult {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool with arguments (its name not among them).
inline ToolResult RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = kst::tool::Run(arguments, out, err);
  return {status, out.str(), err.str()};
}

// A fresh folder of the host's temporary folder, removed with all it holds at the end.
class TemporaryFolder {
public:
  TemporaryFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kstmachine-test-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

}  // namespace kstmachine_test
