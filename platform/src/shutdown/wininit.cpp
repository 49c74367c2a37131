// WinInit.ini's [Rename] section, applied as Windows applies it when it starts.
//
// NOTE: Windows 95/98 read the section before any program runs, so no file is in use: the
// files are changed directly, without the in-use and share-mode rules of DeleteFileA and
// MoveFileA. The section's names may be long names here, where the Windows 9x start reads short
// ones only.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "files/host_files.h"
#include "host/atomic_file.h"
#include "host/text_lines.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"
#include "shutdown/wininit.h"

namespace kst::shutdown {

namespace {

std::string HostError(int error) {
  return std::strerror(error);
}

std::string Delete(const std::string& source) {
  const ResolvedName name = ResolveWindowsName(source.c_str());
  if (name.error != ERROR_SUCCESS || !name.exists) return "not found";
  if (name.info.is_directory) return "is a folder";
  if (unlink(name.host.c_str()) != 0) return HostError(errno);
  ForgetStoredAttributes(name.host);
  return "deleted";
}

std::string Move(const std::string& destination, const std::string& source) {
  const ResolvedName from = ResolveWindowsName(source.c_str());
  if (from.error != ERROR_SUCCESS || !from.exists) return "not found";
  if (from.info.is_directory) return "is a folder";
  const ResolvedName to = ResolveWindowsName(destination.c_str());
  if (to.error != ERROR_SUCCESS || !to.parent_exists) return "no folder for the destination";
  if (to.exists && to.info.is_directory) return "destination is a folder";
  if (to.exists && to.host != from.host) ForgetStoredAttributes(to.host);
  if (std::rename(from.host.c_str(), to.host.c_str()) != 0) return HostError(errno);
  MoveStoredAttributes(from.host, to.host);
  return "moved";
}

}  // namespace

std::vector<PendingRename> ApplyPendingRenames() {
  std::vector<PendingRename> applied;
  const ResolvedName file =
      ResolveWindowsName((Machine::Current().WindowsDirectory() + "\\WinInit.ini").c_str());
  if (file.error != ERROR_SUCCESS || !file.exists || file.info.is_directory) return applied;
  // A file that cannot be read is left for the next start: its rest would be lost.
  const host::FileContents contents = host::ReadFileContents(file.host);
  if (contents.error != 0) return applied;
  const std::string& text = contents.bytes;

  // The lines outside [Rename] stay as they are.
  std::string kept;
  bool in_rename = false;
  bool found_section = false;
  bool kept_anything = false;
  for (host::TextLines lines(text, host::CarriageReturn::Dropped); lines.Next();) {
    const std::string_view raw = lines.raw();
    const std::string line(host::TrimLine(lines.text()));
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      in_rename = EqualNoCase(host::TrimLine(std::string_view(line).substr(1, line.size() - 2)), "Rename");
      found_section = found_section || in_rename;
      if (in_rename) continue;
    }
    if (!in_rename) {
      kept += raw;
      if (!line.empty()) kept_anything = true;
      continue;
    }
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == ';' || equals == std::string::npos) continue;
    PendingRename rename;
    rename.destination = host::TrimLine(std::string_view(line).substr(0, equals));
    rename.source = host::TrimLine(std::string_view(line).substr(equals + 1));
    if (rename.source.empty()) {
      rename.outcome = "no source";
    } else {
      rename.outcome = EqualNoCase(rename.destination, "NUL") ? Delete(rename.source)
                                                              : Move(rename.destination, rename.source);
    }
    Journal("wininit", "\"destination\":" + JsonString(rename.destination) + ",\"source\":" +
                           JsonString(rename.source) + ",\"outcome\":" + JsonString(rename.outcome));
    applied.push_back(std::move(rename));
  }
  if (!found_section) return applied;
  if (!kept_anything) {
    if (unlink(file.host.c_str()) == 0) ForgetStoredAttributes(file.host);
  } else if (host::ReplaceFileContents(file.host, kept) != 0) {
    Journal("wininit", "\"error\":" + JsonString("cannot rewrite " + ToWindowsPath(file.host)));
  }
  return applied;
}

}  // namespace kst::shutdown
