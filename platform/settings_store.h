#pragma once

#include "platform/ini_document.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSettings;

namespace platform {

// The machine-wide settings of the program, kept in an INI-format file in place of a
// registry key: one section per key path ("Software\Halvik\Kavelmark" and its subkey
// "Software\Halvik\Kavelmark\Data"), one entry per value. Key paths and value names compare
// without regard to case.
//
// Trust: the store is read only when nobody but its owner, root and the operators can change
// it. The file must be a regular file, not a symbolic link, and not writable by others; every
// folder from the root down to the store's own must be owned by root or by the user running
// the program and writable neither by its group nor by others (unless sticky). The store's own
// folder and the file follow that rule too, with one exception: root may give the folder to
// the operators' group (kOperatorsGroup), owner root, group the operators', writable by that
// group. Any operator may then replace the file, so it may be owned by any of them and
// writable by that group; such a store is read only by members of that group (root too
// must have joined it: what any operator may change must not steer another user's run), and
// it is written so that every operator can write it again. The file is opened
// once and checked, and its values are read, through that one descriptor. A store that fails
// the check is not read at all and the reason is reported.
//
// Installed, the store is /etc/kavelmark/kavelmark.ini in a folder given to the operators; a
// development run from the build tree keeps its store in the build tree, owned by the
// developer. A store counts as protected only when root owns every folder above it and root
// owns the file or gave its folder to the operators; settings with effects beyond the program
// (NtEmbedded) are honoured only then.

// The values of a store as one check and one read found them. Any thread.
class SettingsValues {
public:
    SettingsValues(QString text, bool isProtected) : m_document(std::move(text)), m_protected(isProtected) {}

    // True when these values came from a protected store.
    bool IsProtected() const { return m_protected; }
    // The value, or nothing when it is missing or a text is longer than kMaxTextLength.
    std::optional<QString> ReadString(QStringView keyPath, QStringView name) const;
    // A number must be decimal digits of an unsigned 32-bit value (blanks around allowed);
    // any other text counts as missing.
    std::optional<std::uint32_t> ReadNumber(QStringView keyPath, QStringView name) const;

private:
    IniDocument m_document;
    bool m_protected;
};

class SettingsStore {
public:
    static constexpr QStringView kMachineKey = u"Software\\Halvik\\Kavelmark";
    static constexpr QStringView kDataKey = u"Software\\Halvik\\Kavelmark\\Data";
    // Text values hold at most this many characters; longer ones are not read.
    static constexpr qsizetype kMaxTextLength = 259;
    // The group of the operators, to which root may give the store's folder.
    static constexpr QStringView kOperatorsGroup = u"kavelmark";

    // The store in `path`; `operatorsGroup` names the group that may be given its folder.
    explicit SettingsStore(QString path, QString operatorsGroup = kOperatorsGroup.toString());

    // The installed store.
    static QString InstalledPath();
    // The store for a program in `programDir`: in a build tree (a folder holding
    // CMakeCache.txt at or above it) the folder "settings" of that tree, else the installed one.
    static QString PathForProgram(const QString &programDir);

    const QString &Path() const { return m_path; }

    // Opens the file, checks it as described above and reads its values; a missing file is
    // trusted and holds no values. Nothing, with the reason in `reason` (when given), when the
    // store is not trusted or cannot be read. Loading a trusted store removes the copies that
    // killed saves of it left (see SaveFileAtomically).
    std::optional<SettingsValues> Load(QString *reason = nullptr) const;
    // Load() succeeds.
    bool IsTrusted(QString *reason = nullptr) const;
    // The file exists, is trusted and root owns it and every folder above it.
    bool IsProtected() const;

    // One value as Load() finds it; nothing when the store is untrusted.
    std::optional<QString> ReadString(QStringView keyPath, QStringView name) const;
    std::optional<std::uint32_t> ReadNumber(QStringView keyPath, QStringView name) const;

    // Write one value, replacing the file atomically (SaveFileAtomically). Before the file takes
    // the store's place, only its owner may read and write it (mode 0600), or, in a folder given
    // to the operators, its owner and the operators (0660, their group); a new store's folder is
    // made owner-only (0700). On failure the store is unchanged and the reason is returned in
    // `reason`.
    bool WriteString(QStringView keyPath, QStringView name, const QString &value,
                     QString *reason = nullptr) const;
    bool WriteNumber(QStringView keyPath, QStringView name, std::uint32_t value,
                     QString *reason = nullptr) const;
    // Writes several values of one key in one replacement of the file: afterwards the store
    // holds all of them or, on failure, none.
    bool WriteValues(QStringView keyPath, const std::vector<std::pair<QString, QString>> &values,
                     QString *reason = nullptr) const;

private:
    struct Checked;
    Checked check() const;

    QString m_path;
    QString m_operatorsGroup;
};

// The per-user profile (recent documents, window placement): an INI file in the user's
// configuration folder for the company "Halvik" and the application "Kavelmark".
std::unique_ptr<QSettings> OpenUserProfile();

} // namespace platform
