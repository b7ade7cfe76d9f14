#pragma once

#include <QLineEdit>

class QMenu;

namespace model::ui {

// An edit field of the node dialogs that accepts '@NAME': its context menu (the "Var" menu)
// offers Cut, Copy, Paste and "Select Var...", which replaces the whole text with the chosen
// variable.
class CVarEdit : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kSelectVarId = 32815;
    static constexpr int kPasteId = 32816;
    static constexpr int kCutId = 32817;
    static constexpr int kCopyId = 32818;

    explicit CVarEdit(QWidget *parent = nullptr);

    // The context menu as it is shown now ("Paste" grayed without text on the clipboard).
    QMenu *CreateVarMenu(QWidget *parent);
    // Runs the variable chooser over the job's variables; on OK its result becomes the text.
    void SelectVariable();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace model::ui
