/*
 * Keeps one access word for each guarded command, together with the administrator's password
 * hashes, and loads and saves them through a settings store. A word counts as allowed only when it
 * equals the command's allowed form, which is computed from the command id and a fixed mask. Any
 * other value means locked. LoadAccess rebuilds the built-in table and overlays the stored values.
 * Logon checks a password against both hashes. After each wrong password it makes a wait due;
 * StartLogonWait starts that wait and RemainingDelay reports it.
 */
#include "model/security.h"

#include "model/debug_log.h"
#include "model/password_hash.h"

#include <algorithm>
#include <limits>

namespace model {

namespace {

constexpr std::uint32_t kAllowedMask = 0x5A3C96E1u;
constexpr std::uint32_t kLockedMask = 0xA5C3691Eu;
const QString kPasswordValue = QStringLiteral("6ae5");
const QString kServiceValue = QStringLiteral("ServiceHash");

std::uint32_t formOf(std::uint32_t commandId, std::uint32_t mask)
{
    const std::uint32_t low = commandId & 0xFFFFu;
    // The low 16 bits are copied into both halves, multiplied by the id with 32-bit wraparound,
    // and XORed with the mask. Because the two masks differ, the allowed and locked forms of one
    // id always differ.
    return ((low << 16) | low) * commandId ^ mask;
}

QString valueName(std::uint32_t commandId)
{
    // The store's value name for a command, for example 2012 becomes "7dc".
    return QString::number(commandId, 16);
}

} // namespace

CSecurity::CSecurity(platform::SettingsStore store) : m_store(std::move(store)), m_entries(DefaultTable()) {}

std::vector<AccessEntry> CSecurity::DefaultTable()
{
    static const std::pair<const char *, std::uint32_t> table[] = {
        {"File New", 2012},           {"File Open", 2013},
        {"File Save", 2014},          {"File Save As", 2015},
        {"File ImportSHX/SHP", 2017}, {"File Open Datafile", 2018},
        {"File Close Datafile", 2019}, {"File Exit", 2020},
        {"Edit Undo", 2021},          {"Edit Edit", 2022},
        {"Edit Cut", 2023},           {"Edit Copy", 2024},
        {"Edit Paste", 2025},         {"Edit Delete", 2026},
        // The table command is 2027; the right guards it.
        {"Edit Table", 2027},         {"Edit Buffer", 2028},
        {"Edit Counter", 2029},       {"Setup Machine", 2030},
        {"Setup PreDefine", 2031},    {"Setup Speed", 2032},
        {"Setup Field", 2033},        {"Setup Initialize", 2034},
        {"Setup Home", 2035},         {"Setup Aux Port", 2037},
        {"View Toolbar", 2038},       {"View Status Bar", 2039},
        {"View Refresh", 2042},       {"Toolbar Justify Right", 405},
        {"Toolbar Justify Center", 404}, {"Toolbar Justify Left", 403},
        {"Toolbar Rotate", 32796},    {"Toolbar AddText", 603},
        {"Toolbar AddLogo", 604},     {"Toolbar Font", 500},
        {"Toolbar Size", 501},        {"Popup New function...", 32804},
        {"Popup New Variable...", 2073}, {"Popup Align", 2079},
        {"Graphic Editor", 108},
    };
    std::vector<AccessEntry> entries;
    // Every entry starts in its allowed form, so a fresh table locks nothing.
    for (const auto &[label, id] : table)
        entries.push_back({QString::fromLatin1(label), id, AllowedForm(id)});
    return entries;
}

std::uint32_t CSecurity::AllowedForm(std::uint32_t commandId)
{
    return formOf(commandId, kAllowedMask);
}

std::uint32_t CSecurity::LockedForm(std::uint32_t commandId)
{
    return formOf(commandId, kLockedMask);
}

bool CSecurity::IsLocked(std::size_t index) const
{
    // at() throws std::out_of_range for an index past the table.
    const AccessEntry &entry = m_entries.at(index);
    return entry.access != AllowedForm(entry.commandId);
}

void CSecurity::SetLocked(std::size_t index, bool locked)
{
    AccessEntry &entry = m_entries.at(index);
    entry.access = locked ? LockedForm(entry.commandId) : AllowedForm(entry.commandId);
}

bool CSecurity::IsAccessAllowed(int commandId) const
{
    // The logged-on administrator bypasses the table.
    if (m_bAdministrator)
        return true;
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const AccessEntry &e) {
        // A negative id matches no entry, so, like any id missing from the table, it is allowed.
        return commandId >= 0 && e.commandId == std::uint32_t(commandId);
    });
    return entry == m_entries.end() || entry->access == AllowedForm(entry->commandId);
}

platform::UserMessages CSecurity::LoadAccess()
{
    // Everything is reset first, so a failed or partial load never keeps rights or hashes from an
    // earlier load. When the store cannot be read, the built-in table stays, the hashes are empty,
    // and a warning is returned.
    m_entries = DefaultTable();
    m_strAdminHash.clear();
    m_strServiceHash.clear();
    QString reason;
    const std::optional<platform::SettingsValues> values = m_store.Load(&reason);
    if (!values)
        return {{platform::UserMessage::Kind::Message, reason, platform::MessageIcon::Warning}};
    const QStringView key = platform::SettingsStore::kDataKey;
    for (AccessEntry &entry : m_entries) {
        const QString name = valueName(entry.commandId);
        // Only a numeric value replaces the built-in word. A string value is logged and otherwise
        // ignored; a missing value is passed over silently.
        if (const std::optional<std::uint32_t> word = values->ReadNumber(key, name))
            entry.access = *word;
        else if (values->ReadString(key, name))
            DebugLog(u"CSecurity::LoadAccess %s", QStringLiteral("the value %1 is not a number").arg(name));
    }
    // Each pair names a stored value and the member it fills; a missing value leaves that hash
    // empty.
    for (auto [name, hash] : {std::pair{kPasswordValue, &m_strAdminHash}, std::pair{kServiceValue, &m_strServiceHash}}) {
        *hash = values->ReadString(key, name).value_or(QString());
        // A hash of another form matches no password: the administrator must be set up again.
        if (!hash->isEmpty() && !IsPasswordHash(*hash))
            DebugLog(u"CSecurity::LoadAccess %s", QStringLiteral("the value %1 is not a password hash").arg(name));
    }
    return {};
}

bool CSecurity::SaveAccess(platform::UserMessages &messages) const
{
    std::vector<std::pair<QString, QString>> values;
    for (const AccessEntry &entry : m_entries)
        values.emplace_back(valueName(entry.commandId), QString::number(entry.access));
    // Only the administrator hash is written, and only when one is set; the service hash is read
    // but never written here.
    if (!m_strAdminHash.isEmpty())
        values.emplace_back(kPasswordValue, m_strAdminHash);
    QString reason;
    if (m_store.WriteValues(platform::SettingsStore::kDataKey, values, &reason))
        return true;
    messages.push_back({platform::UserMessage::Kind::Message,
                        QStringLiteral("CSecurity::SaveAccess\r%1\n").arg(reason), platform::MessageIcon::Warning});
    return false;
}

CSecurity::LogonResult CSecurity::Logon(const QString &password, Clock::time_point now)
{
    // Refused while a wait is due but not started, or before the started wait has ended. No
    // password is checked in either case.
    if (m_dueWait || now < m_nextLogon)
        return LogonResult::TooSoon;
    if (!HasPassword() && m_strServiceHash.isEmpty())
        return LogonResult::NoPassword;
    if (CheckPassword(password, m_strAdminHash) || CheckPassword(password, m_strServiceHash)) {
        m_bAdministrator = true;
        return LogonResult::Accepted;
    }
    // The current delay becomes the due wait and then doubles: 1000 ms, then 2000, then 4000. Once
    // it passes half the 32-bit range it stays at the maximum.
    m_dueWait = std::chrono::milliseconds(m_nLogonDelay);
    m_nLogonDelay = m_nLogonDelay > std::numeric_limits<std::uint32_t>::max() / 2
                        ? std::numeric_limits<std::uint32_t>::max()
                        : m_nLogonDelay * 2;
    return LogonResult::WrongPassword;
}

void CSecurity::StartLogonWait(Clock::time_point now)
{
    if (!m_dueWait)
        return;
    // The wait counts from the moment the message was dismissed, not from the failed attempt.
    m_nextLogon = now + *m_dueWait;
    m_dueWait.reset();
}

std::chrono::milliseconds CSecurity::RemainingDelay(Clock::time_point now) const
{
    if (m_dueWait)
        return *m_dueWait;
    if (now >= m_nextLogon)
        return std::chrono::milliseconds(0);
    // Rounded up, so 0.4 ms still to go reports 1 ms rather than 0.
    return std::chrono::ceil<std::chrono::milliseconds>(m_nextLogon - now);
}

bool CSecurity::ChangePassword(const QString &password, platform::UserMessages &messages)
{
    if (password.isEmpty()) {
        messages.push_back({platform::UserMessage::Kind::Message, QStringLiteral("The password must not be empty."),
                            platform::MessageIcon::Warning});
        return false;
    }
    const QString previous = m_strAdminHash;
    m_strAdminHash = HashPassword(password);
    if (!SaveAccess(messages)) {
        // The old hash is restored when saving fails, so memory keeps matching what the store
        // holds.
        m_strAdminHash = previous;
        return false;
    }
    // Setting the first password logs the administrator on; changing an existing one leaves the
    // logon state as it is.
    if (previous.isEmpty())
        m_bAdministrator = true;
    return true;
}

} // namespace model
