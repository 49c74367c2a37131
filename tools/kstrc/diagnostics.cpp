// Error messages of a run, in the form compilers use so that editors can jump to them.
#include "kstrc.h"

namespace kstrc {

void Diagnostics::Error(const Location& where, const std::string& message) {
  errors_.push_back(where.file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) +
                    ": error: " + message);
}

void Diagnostics::Error(const std::string& message) {
  errors_.push_back("error: " + message);
}

}  // namespace kstrc
