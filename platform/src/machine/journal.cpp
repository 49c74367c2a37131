// The machine's journal: one JSON object a line, appended by every process of the machine.
#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "machine/codepage.h"
#include "machine/journal.h"
#include "machine/machine.h"

namespace kst {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else if (c >= 0x80) {
          // Texts of the system are Windows-1252; the journal is UTF-8.
          codepage::AppendUtf8(codepage::ToUnicode(c), out);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void Journal(std::string_view kind, std::string_view details) {
  timeval now;
  gettimeofday(&now, nullptr);
  tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long>(now.tv_usec / 1000));
  std::string line = "{\"time\":\"" + std::string(stamp) +
                     "\",\"process\":" + JsonString(program_invocation_short_name) +
                     ",\"pid\":" + std::to_string(getpid()) + ",\"kind\":" + JsonString(kind);
  if (!details.empty()) {
    line += ",";
    line += details;
  }
  line += "}\n";
  const int saved_errno = errno;
  // One write of the whole line with O_APPEND keeps lines of concurrent processes apart.
  const int fd =
      open(Machine::Current().JournalFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
  }
  errno = saved_errno;
}

}  // namespace kst
