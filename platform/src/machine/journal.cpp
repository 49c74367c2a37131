// The machine's journal: one JSON object a line, appended by every process of the machine, and
// moved aside to one older file when it has grown to its size.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "host/unique_fd.h"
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

namespace {

// The line Journal writes, with its line feed.
std::string JournalLine(std::string_view kind, std::string_view details) {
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
  return line;
}

// Appends line to journal_file whole or not at all; answers 0 or the errno of the failure.
// Writers of one journal take turns under an exclusive lock of the file, so a line that does not
// fit (a full disk) can be cut off again before another line follows it; the lock also lets one
// writer move a full journal aside while the others wait.
int AppendWholeLine(const std::string& journal_file, std::string_view line) {
  // A few tries: each time the journal was moved aside between the open and the lock, the line
  // goes to the new one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const host::UniqueFd fd(open(journal_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) return errno;
    while (flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd.get(), &held) != 0) return errno;
    if (stat(journal_file.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev)
      continue;  // moved aside meanwhile
    if (held.st_size >= static_cast<off_t>(kJournalRotateBytes)) {
      if (rename(journal_file.c_str(), OlderJournalOf(journal_file).c_str()) != 0) return errno;
      continue;
    }
    for (size_t written = 0; written < line.size();) {
      const ssize_t done = write(fd.get(), line.data() + written, line.size() - written);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        const int error = done < 0 ? errno : ENOSPC;
        // NOTE: a short write leaves the part that fitted; without it the next line would be
        // glued to a cut one.
        if (ftruncate(fd.get(), held.st_size) != 0) {
          // Cannot be cut: at least the line ends, so the next one stands on its own.
          ssize_t ignored = write(fd.get(), "\n", 1);
          (void)ignored;
        }
        return error;
      }
      written += static_cast<size_t>(done);
    }
    return 0;
  }
  return EAGAIN;
}

}  // namespace

std::string OlderJournalOf(const std::string& journal_file) {
  return journal_file + ".1";
}

int AppendJournalLine(const std::string& journal_file, std::string_view kind, std::string_view details) {
  const int saved_errno = errno;
  const int error = AppendWholeLine(journal_file, JournalLine(kind, details));
  errno = saved_errno;
  return error;
}

void Journal(std::string_view kind, std::string_view details) {
  (void)AppendJournalLine(Machine::Current().JournalFile(), kind, details);
}

}  // namespace kst
