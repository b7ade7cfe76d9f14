#pragma once

#include "model/security.h"
#include "model/ui/logon_clock.h"

#include <QDialog>
#include <QTreeWidget>

class QLineEdit;
class QPushButton;

namespace model::ui {

// The administrator's password (template 2144, "Logon"). While the wait after a wrong
// password runs (as `clock` tells it), OK stays disabled; the dialog and the rest of the
// program go on working meanwhile, and OK comes back when the wait is over.
class CLogon : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2144;
    static constexpr int kPasswordId = 1100;

    CLogon(const CSecurity &security, LogonClock &clock, QWidget *parent = nullptr);
    QString Password() const;

private:
    // Enables OK when the wait is over, else waits for the rest of it.
    void updateOk();

    const CSecurity &m_security;
    LogonClock &m_clock;
    QLineEdit *m_password;
    QPushButton *m_ok;
};

// A new password typed twice (template 2207, "Set Password"). OK is enabled exactly when
// both texts are equal (case counts) and not empty.
class CSetPassword : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2207;
    static constexpr int kPasswordId = 1100;
    static constexpr int kConfirmId = 1101;

    explicit CSetPassword(QWidget *parent = nullptr);
    QString Password() const;

private:
    void updateOk();

    QLineEdit *m_password;
    QLineEdit *m_confirm;
    QPushButton *m_ok;
};

// A tree of check boxes whose selection moves only with the keyboard: a click toggles a box
// without selecting its row.
class CCheckList : public QTreeWidget {
    Q_OBJECT

public:
    explicit CCheckList(QWidget *parent = nullptr);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Lets the view handle a mouse event, then puts the current row back.
    template <typename Handler>
    void keepingCurrent(Handler handler);
};

// The rights editor "User Access" (template 2204, "Security"): one box per guarded command,
// ticked when the command is locked. OK writes every entry's locked or allowed form into the
// table (a word of neither form shows ticked and becomes the locked form).
class CSecurityDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2204;
    static constexpr int kListId = 1002;

    explicit CSecurityDialog(CSecurity &security, QWidget *parent = nullptr);
    void accept() override;

    CCheckList *List() const { return m_list; }

private:
    CSecurity &m_security;
    CCheckList *m_list;
};

// The Administrator commands. Each runs its dialog modally and shows its messages.
//
// Logon: with no password set, the first logon sets one (CSetPassword) and logs on with it;
// otherwise CLogon asks for the password. A wrong one shows language text 287; once the
// operator has dismissed it, the next logon's wait starts (read on `clock`). True when the
// administrator is logged on.
bool Logon(CSecurity &security, QWidget *parent, LogonClock &clock = SteadyLogonClock());
// User Access...: the rights editor; on OK the rights are saved.
void EditAccess(CSecurity &security, QWidget *parent);
// Set Password: on OK the new password is stored with the rights. True on OK.
bool ChangePassword(CSecurity &security, QWidget *parent);

} // namespace model::ui
