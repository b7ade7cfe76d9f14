#pragma once

#include "model/item.h"

#include <QDialog>

class QLineEdit;

namespace model::ui {

// The generic node dialog (template 133, "Base Seq"): the node's type code and its parameter
// string as plain text.
class BaseSeqDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 133;
    static constexpr int kFunctionId = 1013;
    static constexpr int kParmsId = 1014;

    BaseSeqDialog(int type, const QString &text, QWidget *parent = nullptr);

    int Type() const;
    QString Text() const;

    // Closes with OK only when the type code reads as an integer.
    void accept() override;

private:
    QLineEdit *m_function;
    QLineEdit *m_parms;
};

// Runs BaseSeqDialog modally for the generic edit of the job nodes.
class BaseSeqDialogEditor : public BaseSeqEditor {
public:
    bool EditBaseSeq(int &type, QString &text) override;
};

} // namespace model::ui
