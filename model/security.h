#pragma once

#include "model/access_rights.h"
#include "platform/settings_store.h"
#include "platform/user_dialogs.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace model {

// One guarded command: its label in the rights editor, its command id and its access word.
struct AccessEntry {
    QString label;
    std::uint32_t commandId = 0;
    std::uint32_t access = 0;
};

// The access rights of the commands and the administrator's logon. An operator may use
// every command that is not locked; the logged-on administrator may use every command. The
// rights and the password hash live in the machine-wide settings store, key
// "Software\Halvik\Kavelmark\Data": one number per command under its id in lower-case hex,
// the password hash (HashPassword) under "6ae5", and an optional service password hash of
// the same form under "ServiceHash" (there is no password built into the program).
//
// A wrong password makes the next logon wait: 1 s after the first, and twice as long after
// each further one (the wait saturates, it never wraps). The wait starts when the operator has
// dismissed the wrong-password message (StartLogonWait). Nothing sleeps: a logon tried before
// the wait is over is refused as too soon, and the caller keeps the UI running.
//
// Thread: the UI thread; IsAccessAllowed may be asked from any thread.
class CSecurity : public AccessRights {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint32_t kFirstLogonDelayMs = 1000;

    explicit CSecurity(platform::SettingsStore store);

    // The 39 guarded commands in table order, each with its built-in word (allowed).
    static std::vector<AccessEntry> DefaultTable();
    // The words that mean allowed and locked for a command id.
    static std::uint32_t AllowedForm(std::uint32_t commandId);
    static std::uint32_t LockedForm(std::uint32_t commandId);

    const std::vector<AccessEntry> &Entries() const { return m_entries; }
    // An entry is locked when its word is anything but its allowed form.
    bool IsLocked(std::size_t index) const;
    void SetLocked(std::size_t index, bool locked);

    // True for the administrator, for a command not in the table, and for an allowed one.
    bool IsAccessAllowed(int commandId) const override;
    // The gate of a command's update: true lets the update go on to the command's own
    // handlers; false means the command is shown disabled.
    bool UpdateCommandAccess(int commandId) const { return IsAccessAllowed(commandId); }

    // Reads the rights and the password hash; what cannot be read keeps its built-in value.
    // The messages say what went wrong (an untrusted store).
    platform::UserMessages LoadAccess();
    // Writes every right and the password hash in one atomic replacement of the store.
    // False, with the reason in `messages`, when nothing was written.
    bool SaveAccess(platform::UserMessages &messages) const;

    enum class LogonResult { Accepted, WrongPassword, TooSoon, NoPassword };
    // Checks `password` at `now`: Accepted logs the administrator on; WrongPassword makes a
    // wait due, which StartLogonWait starts; TooSoon while a wait is due or runs (nothing is
    // checked); NoPassword when no password has been set (the first logon sets one with
    // ChangePassword).
    LogonResult Logon(const QString &password, Clock::time_point now);
    // The operator has dismissed the wrong-password message at `now`: the due wait starts.
    // Nothing happens when no wait is due.
    void StartLogonWait(Clock::time_point now);
    // How long a logon must still wait at `now`: the whole due wait while it has not started.
    std::chrono::milliseconds RemainingDelay(Clock::time_point now) const;
    // The wait the next wrong password starts, in milliseconds.
    std::uint32_t LogonDelay() const { return m_nLogonDelay; }
    bool HasPassword() const { return !m_strAdminHash.isEmpty(); }
    bool IsAdministrator() const { return m_bAdministrator; }
    void Logoff() { m_bAdministrator = false; }
    // Sets a new password and saves the rights with it. An empty password is refused. When
    // no password was set before, the administrator is logged on with the new one.
    bool ChangePassword(const QString &password, platform::UserMessages &messages);

private:
    platform::SettingsStore m_store;
    std::vector<AccessEntry> m_entries;
    bool m_bAdministrator = false;
    QString m_strAdminHash;
    QString m_strServiceHash;
    std::uint32_t m_nLogonDelay = kFirstLogonDelayMs;
    std::optional<std::chrono::milliseconds> m_dueWait; // a wrong password's wait, not started yet
    Clock::time_point m_nextLogon{};
};

} // namespace model
