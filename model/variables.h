#pragma once

#include "model/atom_table.h"
#include "model/dde_key.h"
#include "model/item.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace model {

// Told the end of an operator's prompt: true for OK, false for Cancel.
using VariablePromptAnswer = std::function<void(bool accepted)>;

// A variable of the job: a child of the variables root. Its parameter string holds the name
// (field 0), the value (field 1), the DDE mode letter (field 2) and the DDE link (field 3).
// The variable's link is made through the installed VariableLinks when it is built, and ended
// when it is destroyed.
class CVar : public CItem {
public:
    explicit CVar(QString text);
    ~CVar() override;

    // Shows the variable's dialog; on OK stores the edited value, mode and link, links the
    // variable again by the new mode, passes the new value on and pushes it to the machine.
    bool Edit(CKavelTree *tree) override;
    bool CanEditLabel() const override;
    // Renames the variable (value, mode and link stay) and links it again under the new name.
    void SetLabel(const QString &label) override;
    int GetImage(bool expanded) const override;
    QString GetName() override;
    QString GetKeyword() override;
    ContextMenuChoice UpdateContextMenu() const override;
    bool GetPrompt(QString &label, QString &value) const override;
    // Takes a text received for the variable as its new value.
    void SetDataText(const QString &text) override;

    // Field 1 of the definition, unchanged (with its double quotes when the value holds a
    // comma). Safe to call from any thread while another thread changes the variable.
    QString GetValue() const;
    // Stores `text` (at most 256 characters) as the value: a text that starts with a double
    // quote as it is, any other with each inner double quote written as two apostrophes. When
    // that form would not read back as one field, every double quote becomes two apostrophes.
    // So field 1 always reads back as the stored value (between one added pair of quotes when
    // it holds a separator) and the definition keeps exactly four fields. Then the change is
    // passed on: to the display observer when `display` and the display flag are set, to the
    // clients of a published variable when `notify` is set, and to the linked item of a
    // client that may write (waiting until that is done). Any thread may call it.
    void SetValue(const QString &text, bool display = true, bool notify = true);

    // Opens the operator's modeless prompt for `variable`: the label is field 2 of `text`, the
    // edit holds the current value. False, after telling the operator, when the prompt cannot
    // be shown; false without a message when there is no variable. On OK the variable takes
    // the answer (see AcceptVariablePrompt); on Cancel every machine is aborted. `answered`,
    // when given, is called after either with true for OK; a prompt that is not shown or goes
    // without an answer drops it uncalled.
    static bool ShowPrompt(CVar *variable, const QString &text, VariablePromptAnswer answered = {});

    // The mode letter (field 2) as it was when the variable was last linked.
    QString Mode() const;
    // Set while the variable's value changes are reported to the display observer.
    void SetDisplay(bool display) { m_bDisplay.store(display); }
    bool IsDisplayed() const { return m_bDisplay.load(); }
    // Set by the link layer while the variable is published as an item.
    void SetServer(bool server) { m_bServer.store(server); }
    bool IsServer() const { return m_bServer.load(); }
    // Set by the link layer while a client conversation for the variable's item is open.
    void SetConversationOpen(bool open) { m_bConversation.store(open); }
    bool IsConversationOpen() const { return m_bConversation.load(); }

    // The process-wide atom of the name (0 when the name has none).
    Atom GetAtom() const;

    // The DDE topic and item the variable is published or linked under; empty until its link
    // is connected.
    void SetDdeKeys(DdeKey topic, DdeKey item);
    DdeKey DdeTopic() const;
    DdeKey DdeItem() const;

private:
    // Rebuilds the definition with `text` as the value (see SetValue).
    void storeDefinition(const QString &text, QString mode, QString link);
    // Links the variable by `mode` and remembers the mode.
    void connectLink(const QString &mode);
    // Passes a new value to the display observer, the clients and the linked item.
    void passOn(const QString &text, const QString &mode, bool display, bool notify);

    // Serialises the changes that rebuild the definition from its fields.
    std::mutex m_updateMutex;
    std::atomic<Atom> m_atom{0};
    std::atomic<bool> m_bDisplay{false};
    std::atomic<bool> m_bServer{false};
    std::atomic<bool> m_bConversation{false};
    mutable std::mutex m_ddeMutex;
    QString m_strMode;
    DdeKey m_ddeTopic;
    DdeKey m_ddeItem;
};

// The fields of a variable as its dialog shows them.
struct VariableFields {
    QString name;
    QString value;
    QChar mode; // 'N' none, 'S' server, 'C' client, 'R' client read only
    QString link;
};

// How a variable's Edit reaches its dialog: the user interface installs it at start-up as
// platform::Service<VariableEditor>; without one no dialog can be shown.
class VariableEditor {
public:
    virtual ~VariableEditor() = default;
    // Shows the fields for editing; true on OK with the edited value, mode and link.
    virtual bool EditVariable(VariableFields &fields) = 0;
};

// The variables root: the container of the variables, always at the top level.
class CVarRoot : public CItem {
public:
    explicit CVarRoot(QString text);

    // Runs the prompt sheet over all variables; the root itself never changes.
    bool Edit(CKavelTree *tree) override;
};

} // namespace model
