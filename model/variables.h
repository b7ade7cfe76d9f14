#pragma once

#include "model/atom_table.h"
#include "model/dde_key.h"
#include "model/item.h"

#include <atomic>
#include <mutex>

namespace model {

// A variable of the job: a child of the variables root. Its parameter string holds the name
// (field 0), the value (field 1), the DDE mode letter (field 2) and the DDE link (field 3).
class CVar : public CItem {
public:
    explicit CVar(QString text);
    ~CVar() override;

    // Shows the variable's dialog; on OK stores the edited value, mode and link.
    bool Edit(CKavelTree *tree) override;
    bool CanEditLabel() const override;
    // Renames the variable; value, mode and link stay.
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
    // it holds a separator) and the definition keeps exactly four fields. Any thread may call it.
    void SetValue(const QString &text);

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

    // Serialises the changes that rebuild the definition from its fields.
    std::mutex m_updateMutex;
    std::atomic<Atom> m_atom{0};
    mutable std::mutex m_ddeMutex;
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

// How a variable's Edit reaches its dialog: the user interface installs it at start-up.
class VariableEditor {
public:
    virtual ~VariableEditor() = default;
    // Shows the fields for editing; true on OK with the edited value, mode and link.
    virtual bool EditVariable(VariableFields &fields) = 0;
};

// Installs the editor used from now on; nullptr means no dialog can be shown.
void InstallVariableEditor(VariableEditor *editor);

// The variables root: the container of the variables, always at the top level.
class CVarRoot : public CItem {
public:
    explicit CVarRoot(QString text);
};

} // namespace model
