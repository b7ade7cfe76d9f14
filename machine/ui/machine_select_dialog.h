#pragma once

#include "machine/machine_list.h"

#include <QDialog>

#include <optional>

class QListWidget;

namespace machine {

// "Machines": moves entries between the Available (1077) and Selected (1107) lists with ">>"
// (1109) and "<<" (1110); a selection in one list clears the other's. OK sets the machine
// list text of Selected; Cancel leaves it empty. UI thread only.
class CMacSelDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2146;

    // Opens with the lists of `choice` (see FillMachineList).
    explicit CMacSelDlg(MachineChoice choice, QWidget *parent = nullptr);

    // The machine list after OK, e.g. "USB1,USB2".
    const QString &List() const { return m_strList; }

    void accept() override;

private:
    void move(QListWidget *from, bool select);
    void showLists();

    MachineChoice m_choice;
    QString m_strList;
    QListWidget *m_available;
    QListWidget *m_selected;
};

// Shows the dialog modally with the lists of `choice`: the machine list text after OK,
// nothing after Cancel.
std::optional<QString> EditMachineList(QWidget *parent, MachineChoice choice);

} // namespace machine
