#pragma once

#include "model/mark_editor.h"
#include "model/ui/node_dialog.h"

#include <QPointer>
#include <QStringList>

#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace geometry::ui {

class CKavelView;

// The frame of the graphic nodes' dialogs: edits bound to fields of the node's parameter
// string, and the align button, which lets the operator pick the mark's X and Y in `jobView`
// (the button is disabled without a view). UI thread only.
class MarkFieldDialog : public model::ui::NodeDialog {
public:
    MarkFieldDialog(int templateId, const QString &caption, CKavelView *jobView);

protected:
    // An edit that shows field `field` of `fields` and accepts variable references.
    QLineEdit *AddFieldEdit(const QStringList &fields, int field, const char16_t *label, int id);
    // Adds the align button that picks the texts of `x` and `y` in the job view.
    void AddPickButton(QLineEdit *x, QLineEdit *y);
    // Gives each bound edit's text back to its field.
    void StoreEdits(QStringList &fields) const;

private:
    QPointer<CKavelView> m_jobView;
    std::vector<std::pair<int, QLineEdit *>> m_edits;
};

// The dialogs of Mark Text, Mark Logo, Mark 2D Matrix and Path Thru, each relabelled from the
// language texts by its template id, with 30-second tooltips. Each shows the node's fields;
// Store writes the edited ones back into `fields`.
class CMarkTextDlg : public MarkFieldDialog {
public:
    CMarkTextDlg(const QStringList &fields, CKavelView *jobView);
    void Store(QStringList &fields) const;

private:
    QComboBox *m_fontName;
    QComboBox *m_justify;
    QButtonGroup *m_sources;
    QLineEdit *m_format;
    QCheckBox *m_noMark;
};

class CMarkLogoDlg : public MarkFieldDialog {
public:
    CMarkLogoDlg(const QStringList &fields, CKavelView *jobView);
    void Store(QStringList &fields) const;

private:
    QComboBox *m_logoName;
    QCheckBox *m_noMark;
};

class CMark2dDlg : public MarkFieldDialog {
public:
    CMark2dDlg(const QStringList &fields, CKavelView *jobView);
    void Store(QStringList &fields) const;

private:
    QComboBox *m_size;
    QComboBox *m_encoding;
    QButtonGroup *m_sources;
    QLineEdit *m_format;
};

class CPathThruDlg : public MarkFieldDialog {
public:
    CPathThruDlg(const QStringList &fields, CKavelView *jobView);
    void Store(QStringList &fields) const;
};

// The edits of the graphic nodes through their dialogs above; a Mark Text whose source is the
// date code takes the code as of OK as its text. Install as platform::Service<model::MarkEditor>
// at start-up. UI thread only.
class MarkDialogsEditor : public model::MarkEditor {
public:
    explicit MarkDialogsEditor(CKavelView *jobView = nullptr);
    ~MarkDialogsEditor() override;

    bool EditMarkText(QStringList &fields, model::CKavelTree *tree) override;
    bool EditMarkLogo(QStringList &fields, model::CKavelTree *tree) override;
    bool EditMark2d(QStringList &fields, model::CKavelTree *tree) override;
    bool EditPathThru(QStringList &fields, model::CKavelTree *tree) override;

private:
    QPointer<CKavelView> m_jobView;
};

} // namespace geometry::ui
