#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;

namespace model::ui {

// The frame of the flow and I/O node dialogs: controls are added row by row, each tagged with
// its control id (`kavelId`) so that the language table relabels it; Finish adds OK and
// Cancel, gives every control a 30-second tooltip time (unless the dialog has no tooltips) and
// relabels the dialog by its template id. UI thread only.
class NodeDialog : public QDialog {
    Q_OBJECT

public:
    struct Radio {
        int id;
        const char16_t *text;
    };

    NodeDialog(int templateId, const QString &caption, QWidget *parent = nullptr);

    // A group of radio buttons, one per letter of `letters` in order; `letter` is selected
    // when one of them stands for it, else none is.
    QButtonGroup *AddRadios(std::initializer_list<Radio> radios, QStringView letters, QChar letter);
    // The letter of the selected button of `group`, `fallback` when none is selected.
    static QChar SelectedLetter(const QButtonGroup *group, QStringView letters, QChar fallback);
    // A labelled edit; `variables` makes it accept variable references.
    QLineEdit *AddEdit(int labelId, const char16_t *label, int editId, const QString &text, bool variables);
    QCheckBox *AddCheck(int id, const char16_t *text, bool checked);
    QComboBox *AddCombo(int labelId, const char16_t *label, int comboId, const QStringList &items,
                        const QString &text);
    // A control of the caller's own on a row of its own, left-aligned; the dialog takes it.
    void AddWidget(QWidget *widget);
    void Finish(bool toolTips = true);

private:
    int m_templateId;
    QGridLayout *m_layout;
    int m_row = 0;
};

} // namespace model::ui
