/*
 * Keeps the Machines dialog's two lists sorted without regard to case. Each entry is inserted at
 * its upper bound, both when the lists are built and when Select or Deselect moves an entry
 * between them. The selected list then becomes the profile's comma-joined machine text.
 */
#include "machine/machine_list.h"

#include "machine/machine_norq3.h"
#include "machine/setup.h"

#include <algorithm>

namespace machine {

namespace {

bool lessIgnoringCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// Inserts after every entry that does not sort after `entry`, as a sorted list box adds.
void insertSorted(QStringList &list, const QString &entry)
{
    // With case ignored, "com3" inserted into (COM3, COM5) lands after its equal: (COM3, com3,
    // COM5).
    list.insert(std::upper_bound(list.cbegin(), list.cend(), entry, lessIgnoringCase), entry);
}

QStringList sorted(const QStringList &entries)
{
    QStringList list;
    for (const QString &entry : entries)
        insertSorted(list, entry);
    return list;
}

} // namespace

MachineChoice::MachineChoice(const QStringList &available, const QStringList &selected)
    : m_available(sorted(available)), m_selected(sorted(selected))
{
}

bool MachineChoice::Select(int index)
{
    return move(m_available, m_selected, index);
}

bool MachineChoice::Deselect(int index)
{
    return move(m_selected, m_available, index);
}

bool MachineChoice::move(QStringList &from, QStringList &to, int index)
{
    // An index out of range leaves both lists as they were.
    if (index < 0 || index >= from.size())
        return false;
    insertSorted(to, from.takeAt(index));
    return true;
}

QString MachineChoice::ListText() const
{
    return MachineListText(m_selected);
}

MachineChoice FillMachineList(const CSetup &setup, const std::filesystem::path &deviceDirectory)
{
    QStringList selected;
    // Machines without a section name are not selected.
    for (const auto &machine : setup.Machines())
        if (!machine->m_strSection.isEmpty())
            selected << machine->m_strSection;
    return MachineChoice(EnumUsbMachines(deviceDirectory, selected), selected);
}

QString MachineListText(const QStringList &entries)
{
    QStringList names;
    for (const QString &entry : entries) {
        const qsizetype colon = entry.indexOf(u':');
        // colon > 0 keeps an entry that starts with ':' whole: "COM3:desc" gives "COM3", while
        // ":x" stays ":x".
        names << (colon > 0 ? entry.left(colon) : entry);
    }
    return names.join(u',');
}

} // namespace machine
