/*
 * Builds the administrator's logon, password and access-rights dialogs and the three commands that
 * run them. Logon either sends a first logon through ChangePassword or runs CLogon, whose OK
 * button stays disabled while CSecurity reports a remaining delay and comes back through a
 * LogonClock wake-up. A wrong password shows a message and then starts the next wait.
 * CSecurityDialog fills a CCheckList with one checkable row per security entry and writes the
 * ticks back through SetLocked only on accept, after which EditAccess saves them. Each dialog tags
 * its controls with numeric ids before TranslateDialog runs on its template.
 */
#include "model/ui/security_dialogs.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace model::ui {

namespace {

// Control ids for the two labels, stored under platform::kIdProperty like every other control
// here; kWrongPasswordText is looked up with g_language.GetString when a logon fails.
constexpr int kPasswordLabelId = 2145;
constexpr int kConfirmLabelId = 2208;
constexpr int kWrongPasswordText = 287;

// A password edit that masks its text and carries `id` under kIdProperty; the parent owns it
// through Qt's object tree.
QLineEdit *passwordEdit(QWidget *parent, int id)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setProperty(platform::kIdProperty, id);
    return edit;
}

QLabel *label(QWidget *parent, const QString &text, int id)
{
    auto *result = new QLabel(text, parent);
    result->setProperty(platform::kIdProperty, id);
    return result;
}

// OK and Cancel with their ids, connected to the dialog; returns OK.
QPushButton *addButtons(QDialog *dialog, QVBoxLayout *layout)
{
    auto *buttons = OkCancelButtons(dialog);
    layout->addWidget(buttons);
    return buttons->button(QDialogButtonBox::Ok);
}

} // namespace

CLogon::CLogon(const CSecurity &security, LogonClock &clock, QWidget *parent)
    : QDialog(parent), m_security(security), m_clock(clock), m_password(passwordEdit(this, kPasswordId))
{
    setWindowTitle(QStringLiteral("Logon"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label(this, QStringLiteral("Password"), kPasswordLabelId));
    layout->addWidget(m_password);
    // updateOk uses m_ok, so it must run after addButtons has set it; it also sets the first
    // enabled state, disabled with a wake-up pending if a wait from an earlier wrong password
    // still runs.
    m_ok = addButtons(this, layout);
    updateOk();
    // Runs last, once every control with an id exists.
    TranslateDialog(g_language, this, kTemplateId);
}

void CLogon::updateOk()
{
    // A zero delay allows logon. For example, with 1500 ms left OK is disabled and the clock is
    // asked to call updateOk after 1500 ms, which reads the delay again and either enables OK or
    // waits once more.
    const std::chrono::milliseconds wait = m_security.RemainingDelay(m_clock.Now());
    m_ok->setEnabled(wait.count() == 0);
    if (wait.count() > 0)
        m_clock.WakeAfter(wait, this, [this] { updateOk(); });
}

QString CLogon::Password() const
{
    return m_password->text();
}

CSetPassword::CSetPassword(QWidget *parent)
    : QDialog(parent), m_password(passwordEdit(this, kPasswordId)), m_confirm(passwordEdit(this, kConfirmId))
{
    setWindowTitle(QStringLiteral("Set Password"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label(this, QStringLiteral("Password"), kPasswordLabelId));
    layout->addWidget(m_password);
    layout->addWidget(label(this, QStringLiteral("Confirm"), kConfirmLabelId));
    layout->addWidget(m_confirm);
    m_ok = addButtons(this, layout);
    // Both edits re-check on every change, so OK follows the two texts keystroke by keystroke.
    connect(m_password, &QLineEdit::textChanged, this, &CSetPassword::updateOk);
    connect(m_confirm, &QLineEdit::textChanged, this, &CSetPassword::updateOk);
    updateOk();
    TranslateDialog(g_language, this, kTemplateId);
}

QString CSetPassword::Password() const
{
    return m_password->text();
}

void CSetPassword::updateOk()
{
    // An exact QString comparison: "abc" against "ABC" leaves OK disabled, and so do two empty
    // fields.
    m_ok->setEnabled(!m_password->text().isEmpty() && m_password->text() == m_confirm->text());
}

CCheckList::CCheckList(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
}

// Mouse presses, releases, double clicks and moves never change the selection; keyboard events and
// a null event keep the tree's usual behavior.
QItemSelectionModel::SelectionFlags CCheckList::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                  || event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseMove))
        return QItemSelectionModel::NoUpdate;
    return QTreeWidget::selectionCommand(index, event);
}

template <typename Handler>
void CCheckList::keepingCurrent(Handler handler)
{
    // A persistent index stays valid while the handler runs; if the click moved the current row,
    // it is set back without touching the selection, so only the keyboard moves it.
    const QPersistentModelIndex current = currentIndex();
    handler();
    if (currentIndex() != current)
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void CCheckList::mousePressEvent(QMouseEvent *event)
{
    keepingCurrent([&] { QTreeWidget::mousePressEvent(event); });
}

void CCheckList::mouseReleaseEvent(QMouseEvent *event)
{
    keepingCurrent([&] { QTreeWidget::mouseReleaseEvent(event); });
}

void CCheckList::mouseDoubleClickEvent(QMouseEvent *event)
{
    keepingCurrent([&] { QTreeWidget::mouseDoubleClickEvent(event); });
}

CSecurityDialog::CSecurityDialog(CSecurity &security, QWidget *parent)
    : QDialog(parent), m_security(security), m_list(new CCheckList(this))
{
    setWindowTitle(QStringLiteral("Security"));
    m_list->setProperty(platform::kIdProperty, kListId);
    // Row i mirrors entry i; accept relies on this order to write each tick back to the same
    // index.
    for (std::size_t i = 0; i < security.Entries().size(); ++i) {
        auto *item = new QTreeWidgetItem(m_list, QStringList{security.Entries()[i].label});
        // Makes a click on the box toggle it, which is the only mouse effect CCheckList lets
        // through.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, security.IsLocked(i) ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(0, QStringLiteral("Ticked: locked for operators"));
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    addButtons(this, layout);
    TranslateDialog(g_language, this, kTemplateId);
}

void CSecurityDialog::accept()
{
    // Ticks are written only here, so Cancel leaves every entry as it was; ticked means locked.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_security.SetLocked(std::size_t(i), m_list->topLevelItem(i)->checkState(0) == Qt::Checked);
    // Closes with Accepted, which EditAccess waits for before saving.
    QDialog::accept();
}

bool Logon(CSecurity &security, QWidget *parent, LogonClock &clock)
{
    // With no password set, the result depends on both steps: true only if ChangePassword stored
    // one and the security now reports an administrator.
    if (!security.HasPassword()) {
        // The first logon sets the password.
        return ChangePassword(security, parent) && security.IsAdministrator();
    }
    CLogon dialog(security, clock, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only Accepted and WrongPassword are handled; any other result returns false with no message.
    switch (security.Logon(dialog.Password(), clock.Now())) {
    case CSecurity::LogonResult::Accepted:
        return true;
    case CSecurity::LogonResult::WrongPassword:
        platform::ShowMessage(g_language.GetString(kWrongPasswordText), platform::MessageButtons::Ok,
                              platform::MessageIcon::Warning);
        // Now() is read after ShowMessage returns, so the wait is measured from the moment the
        // message is dismissed.
        security.StartLogonWait(clock.Now());
        return false;
    default:
        return false;
    }
}

void EditAccess(CSecurity &security, QWidget *parent)
{
    CSecurityDialog dialog(security, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Problems found while saving are collected and shown together after the save.
    platform::UserMessages messages;
    security.SaveAccess(messages);
    platform::ShowMessages(messages);
}

bool ChangePassword(CSecurity &security, QWidget *parent)
{
    CSetPassword dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    platform::UserMessages messages;
    // Messages are shown before the result goes back, so a failure is reported to the operator
    // before false reaches the caller.
    const bool changed = security.ChangePassword(dialog.Password(), messages);
    platform::ShowMessages(messages);
    return changed;
}

} // namespace model::ui
