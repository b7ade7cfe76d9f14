#pragma once

#include <QString>
#include <QStringView>

namespace machine {

// The production log: one comma-separated line per counted part, appended to a file shared by
// every machine of the workstation and by other processes of the program. The file is UTF-16
// little-endian text without byte-order mark with CR LF line ends; an empty file first gets
// the header line (64 bytes). Any thread may call these functions at any time.

inline constexpr char16_t kProductionLogHeader[] = u"TIME,COMPUTER,USER,FILE,RESULT\r\n";

// One record as written: time "yyyy-MM-dd HH:mm:ss" in local time, computer, user, job name.
struct ProductionRecord {
    QString time;
    QString computer;
    QString user;
    QString job;
    bool success = false;
};

// The record's line with its CR LF. A field holding a comma, a double quote, CR or LF is put
// between double quotes with its quotes doubled, so that a reader always finds five columns;
// every other field is written as it stands.
QString FormatProductionLine(const ProductionRecord &record);

// Appends `line` to the file at `path`, creating it when missing (mode 0666 less the umask, so
// that the folder decides who else may append: its group when it is setgid, its default ACL)
// and writing the header first when it is empty. Writers in this process are serialised by a lock and writers in all
// processes by an exclusive lock on the file, so no line is lost or interleaved. A line left
// unfinished by a writer that died is closed off first, so that a torn line never joins the
// next record. Returns false (and traces why) when the file cannot be opened or written; the
// caller's job goes on.
bool AppendProductionLine(const QString &path, QStringView line);

// Writes the line of one part: now, this computer, the logged-on user, `jobName` and SUCCESS
// or FAIL. Does nothing when `path` is empty (the log is switched off).
void WriteProductionLog(const QString &path, const QString &jobName, bool success);

} // namespace machine
