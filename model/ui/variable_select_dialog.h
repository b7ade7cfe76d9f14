#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace model::ui {

// The variable chooser (template 2205, "Select Variable"): picks one of the job's variables or
// names a new one, optionally with a value ("NAME=VALUE"). The result is '@' and the name.
class CVarSelect : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2205;
    static constexpr int kListId = 1077;
    static constexpr int kEditId = 1031;
    static constexpr int kNewVariableId = 2206;

    explicit CVarSelect(const QStringList &names, QWidget *parent = nullptr);

    QString Result() const { return m_result; }

    // Takes the selected name, or checks and takes the typed one; stays open on a bad name.
    void accept() override;

private:
    // Switches from the list to the edit for a new variable.
    void useEdit();

    QListWidget *m_list;
    QLineEdit *m_edit;
    QPushButton *m_newVariable;
    bool m_editInUse = false;
    QString m_result;
};

} // namespace model::ui
