#pragma once

#include <QDialog>
#include <QString>

namespace platform {

// The alert with Ignore (the default button, also Enter) and Abort. It ends with IDIGNORE
// (5), IDABORT (3), or IDCANCEL (2) for Escape and the close box. Its title is "Alert", a
// blank and the caption; the texts are not taken from the language table.
class CMessage : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2178;

    CMessage(const QString &caption, const QString &text, QWidget *parent = nullptr);

    const QString m_strCaption;
    const QString m_strText;

public slots:
    void reject() override; // Escape and the close box: IDCANCEL
};

} // namespace platform
