#pragma once

#include <QMessageBox>
#include <QString>

namespace platform {

// The alert with Ignore (the default button, also Enter) and Abort. Its answer is IDIGNORE
// (5) or IDABORT (3) for its buttons, IDCANCEL (2) for Escape and the close box, or the answer
// done() was given. Each button also answers its marked letter, with Alt and alone: the alert
// is a message box and takes its keys as the message boxes do. Its title is "Alert", a blank
// and the caption; the texts are not taken from the language table.
class CMessage : public QMessageBox {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2178;

    CMessage(const QString &caption, const QString &text, QWidget *parent = nullptr);

    // The answer the alert ended with. A click ends the box with the toolkit's own code for the
    // button (exec's result, finished's argument), never the answer: ask here.
    int Answer() const;

    const QString m_strCaption;
    const QString m_strText;

public slots:
    void reject() override; // Escape and the close box: IDCANCEL

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

} // namespace platform
