#pragma once

#include "platform/atomic_save.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

// The profile (INI) files of the program, read and written with the rules of IniDocument.
// Every function takes the file's full path last and may be called from any thread.
//
// Reading decodes the file as DecodeTextFile does. A missing file, a file that cannot be
// read and a file larger than kMaxIniFileSize all read as an empty file. Parsed files are
// cached and re-read when their size, modification time or inode changes, so reading a
// configuration key by key parses it once.
//
// Writing keeps every other line, comment and line end, keeps the file's encoding
// (UTF-16LE with its byte order mark, UTF-8 with or without one, Windows-1252; a new file
// is UTF-8 without one) and replaces the file atomically (SaveFileAtomically): a failure
// leaves the old file as it was and is returned with a reason. Writers in every process take
// turns on the file's folder, from reading the old file to replacing it.
//
// Who may write the new file is settled before it takes the old one's place (FileAccess):
// by default it has the old file's permissions and, where the writer may give it, the old
// file's group, so that a file a group shares stays shared whoever rewrote it last.
//
// Every read that goes to the file (not to the cache) first removes the copies that killed
// saves of it left behind.

constexpr qint64 kMaxIniFileSize = 16 * 1024 * 1024;

// The value of `key` in `section`, or `defaultValue` when the file, section or key is missing.
QString IniReadString(QStringView section, QStringView key, const QString &defaultValue,
                      const QString &path);

// The value read as an integer (ProfileIntFromText); `defaultValue` when the key is
// missing or its value is empty.
std::int32_t IniReadInt(QStringView section, QStringView key, std::int32_t defaultValue,
                        const QString &path);

// Every section name once, in file order; every key name of a section once, in file order.
QStringList IniSectionNames(const QString &path);
QStringList IniKeyNames(QStringView section, const QString &path);

// Sets `key` of `section` to `value`, adding the key or the section when missing.
// Without a value the key is deleted; without a key the whole section is deleted.
// Returns false with the reason in `reason` (when given) if the file was not changed:
// a name or value that would break the line structure (a line end in any of them, ']' in
// a section name, '=' in a key name or a key name starting with '[' or ';'), a file that
// cannot be read or written, a file over the size limit or holding bytes that are not
// valid in its own encoding, or a value its encoding cannot hold.
// A symbolic link is written through: the file it points to is replaced, in its own folder.
bool IniWriteString(QStringView section, std::optional<QStringView> key,
                    std::optional<QStringView> value, const QString &path,
                    QString *reason = nullptr, FileAccess access = {});

// Sets every key of `values` in `section` (adding what is missing) in one replacement of
// the file: afterwards the file holds all of the new values or, on failure, none of them.
bool IniWriteStrings(QStringView section, const std::vector<std::pair<QString, QString>> &values,
                     const QString &path, QString *reason = nullptr,
                     FileAccess access = {});

// A key's new value in a section, for IniWriteEntries.
struct IniEntry {
    QString section;
    QString key;
    QString value;
};

// Sets every entry, in whichever sections, as IniWriteStrings sets the keys of one: in one
// replacement of the file, all of them or, on failure, none. A refused entry is named in the
// reason.
bool IniWriteEntries(const std::vector<IniEntry> &entries, const QString &path, QString *reason = nullptr,
                     FileAccess access = {});

// An integer as the platform's profile functions read it: blanks, an optional sign, then
// decimal digits or "0x"/"0X" and hexadecimal digits, up to the first other character;
// the value wraps into 32 bits ("0xfffffeff" is -257). No digits read as 0.
std::int32_t ProfileIntFromText(QStringView text);
// The same integer as written, without wrapping ("0xfffffeff" is 4294967039); a magnitude
// beyond 2^40 reads as 2^40, which no 32-bit value reaches.
std::int64_t ProfileNumberFromText(QStringView text);

} // namespace platform
