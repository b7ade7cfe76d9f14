#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

namespace platform {

// The machine-wide settings of the program, kept in an INI-format file in place of a
// registry key: one section per key path ("Software\Halvik\Kavelmark" and its subkey
// "Software\Halvik\Kavelmark\Data"), one entry per value. Key paths and value names compare
// without regard to case.
//
// Trust: the store is read only when nobody but its owner can change it. The file must be a
// regular file owned by root or by the user running the program, writable neither by its
// group nor by others, in a folder that is writable neither by group nor by others (unless
// sticky). A store that fails the check is not read at all and the reason is reported. The
// installed store, /etc/kavelmark/kavelmark.ini, is owned by root, so operators can read but
// not change it; a development run from the build tree keeps its store in the build tree,
// owned by the developer. A store counts as protected only when root owns the file and its
// folder; settings with effects beyond the program (NtEmbedded) are honoured only then.
class SettingsStore {
public:
    static constexpr QStringView kMachineKey = u"Software\\Halvik\\Kavelmark";
    static constexpr QStringView kDataKey = u"Software\\Halvik\\Kavelmark\\Data";
    // Text values hold at most this many characters; longer ones are not read.
    static constexpr qsizetype kMaxTextLength = 259;

    explicit SettingsStore(QString path);

    // The installed store.
    static QString InstalledPath();
    // The store for a program in `programDir`: in a build tree (a folder holding
    // CMakeCache.txt at or above it) the folder "settings" of that tree, else the installed one.
    static QString PathForProgram(const QString &programDir);

    const QString &Path() const { return m_path; }

    // Checks the file as described above; a missing file is trusted (it holds no values).
    // On failure returns false with the reason in `reason` (when given).
    bool IsTrusted(QString *reason = nullptr) const;
    // True when the file exists, is trusted and root owns it and its folder.
    bool IsProtected() const;

    // The value, or nothing when the store is untrusted, the value is missing, or a text
    // is longer than kMaxTextLength.
    std::optional<QString> ReadString(QStringView keyPath, QStringView name) const;
    // A number must be decimal digits of an unsigned 32-bit value (blanks around allowed);
    // any other text counts as missing.
    std::optional<std::uint32_t> ReadNumber(QStringView keyPath, QStringView name) const;

    // Write one value, replacing the file atomically and leaving it writable by its owner
    // only. On failure the store is unchanged and the reason is returned in `reason`.
    bool WriteString(QStringView keyPath, QStringView name, const QString &value,
                     QString *reason = nullptr) const;
    bool WriteNumber(QStringView keyPath, QStringView name, std::uint32_t value,
                     QString *reason = nullptr) const;

private:
    QString m_path;
};

// The per-user profile (recent documents, window placement): an INI file in the user's
// configuration folder for the company "Halvik" and the application "Kavelmark".
std::unique_ptr<QSettings> OpenUserProfile();

} // namespace platform
