/*
 * Formats log lines for the systemd journal and tells whether a descriptor is the journal's
 * stream. isJournalStream compares a "device:inode" string with the descriptor's fstat result.
 * journalLine then prefixes the syslog priority, <3> for errors and <5> otherwise, or returns the
 * plain text when the output is not the journal.
 */
#include "service/linux/JournalLine.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

namespace synchub::service {

std::string journalLine(EventLog::Type type, std::string_view text, bool toJournal) {
    if (!toJournal)
        return std::string(text) + '\n';
    // The journal splits an entry at each line break: every line carries the priority.
    const std::string_view prefix = type == EventLog::Type::Error ? "<3>" : "<5>";
    std::string out(prefix);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // A trailing line break gets no prefix, which would start an empty entry: "a\nb" becomes
        // "<3>a\n<3>b\n".
        if (text[i] == '\n' && i + 1 < text.size())
            out += prefix;
    }
    return out + '\n';
}

bool isJournalStream(const char* journalStream, int fd) {
    if (journalStream == nullptr)
        return false;
    std::uintmax_t device = 0, inode = 0;
    int end = 0;
    // %n records where parsing stopped, so trailing characters such as "8:12x" reject the string;
    // both numbers are required.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%n", &device, &inode, &end) != 2 ||
        journalStream[end] != '\0')
        return false;
    struct stat st {};
    // True only when the descriptor's device and inode both equal the parsed pair.
    return ::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_dev) == device &&
           static_cast<std::uintmax_t>(st.st_ino) == inode;
}

}  // namespace synchub::service
