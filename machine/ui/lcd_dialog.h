#pragma once

#include "machine/lcd.h"

#include <QDialog>
#include <QLineEdit>


namespace machine {

// The edit of the LCD prompt: every key goes through LcdTyping, so the edit shows exactly the
// characters that reached the machine's LCD. UI thread only.
class CLcdEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kControlId = 1113;

    CLcdEdit(CMachineBase &machine, int maxChars, QWidget *parent = nullptr);
    const QString &Typed() const { return m_typing.Typed(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    LcdTyping m_typing;
};

// "Get LCD": a prompt text and the LCD edit; OK answers what was typed, Cancel an empty text.
// The prompt is the caller's question, in place of the language table's label for it.
class CLcdDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 206;
    // Its template id lies below the dialogs' block of language texts (2000 and up), so its
    // caption takes a text of its own.
    static constexpr int kCaptionText = 255;

    CLcdDlg(CMachineBase &machine, int maxChars, const QString &prompt, QWidget *parent = nullptr);
    // What the dialog answers: the typed text after OK, empty after Cancel.
    QString Answer() const;

private:
    CLcdEdit *m_edit;
};

} // namespace machine
