#pragma once

#include <string>
#include <string_view>

#include "service/EventLog.h"

namespace synchub::service {

// The text the event log writes on standard error for one entry, ending in a line break. For the
// journal each line starts with the syslog priority that the journal reads from a service's output
// ("<3>" error, "<5>" notice), so that `journalctl -p err` shows the failures alone; in a terminal
// or a file the lines stay bare.
std::string journalLine(EventLog::Type type, std::string_view text, bool toJournal);

// True when `fd` is the stream systemd connected to the journal: JOURNAL_STREAM (`journalStream`,
// "device:inode", may be null) names that file.
bool isJournalStream(const char* journalStream, int fd);

}  // namespace synchub::service
