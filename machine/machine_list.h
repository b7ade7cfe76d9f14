#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace machine {

class CSetup;

// The two lists of the Machines dialog: the attached controllers still available and the
// machines selected for the profile. Each list is kept sorted without regard to case, as the
// dialog shows it.
class MachineChoice {
public:
    MachineChoice(const QStringList &available, const QStringList &selected);

    const QStringList &Available() const { return m_available; }
    const QStringList &Selected() const { return m_selected; }

    // ">>": moves entry `index` of Available into Selected; false (nothing moves) when there
    // is no such entry.
    bool Select(int index);
    // "<<": the same from Selected to Available.
    bool Deselect(int index);

    // The profile's machine list for the selection (see MachineListText).
    QString ListText() const;

private:
    static bool move(QStringList &from, QStringList &to, int index);

    QStringList m_available;
    QStringList m_selected;
};

// The lists the dialog opens with: every machine of `setup` with a section name is selected;
// the attached controllers of `deviceDirectory` that are not are available.
MachineChoice FillMachineList(const CSetup &setup, const std::filesystem::path &deviceDirectory);

// The machine list text of the entries, in their order: each cut before its first ':' when
// that is not its first character, joined with ','. No entries give an empty text.
QString MachineListText(const QStringList &entries);

} // namespace machine
