// The machine's journal: one JSON object a line of what happened. Internal to the layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kst {

// Appends one line to the machine's journal: {"time":..,"process":..,"pid":..,"kind":kind,...}.
// details is a list of JSON members without braces ("\"path\":\"C:\\\\x\""), or empty. A line
// is written whole or not at all (a full disk loses it); errno is kept.
void Journal(std::string_view kind, std::string_view details);

// What bounds a machine's journal: a line that finds journal.jsonl at this size or above first
// moves it to the older journal (OlderJournalOf), replacing the one there, and starts a new one.
// So a machine keeps at most about twice this much of its past.
inline constexpr size_t kJournalRotateBytes = 4 * 1024 * 1024;

// The older journal beside journal_file ("<journal_file>.1").
std::string OlderJournalOf(const std::string& journal_file);

// Journal's worker, for a journal named by its host path: answers 0 or the errno of the failure.
int AppendJournalLine(const std::string& journal_file, std::string_view kind, std::string_view details);

// JSON string literal of text (with quotes).
std::string JsonString(std::string_view text);

}  // namespace kst
