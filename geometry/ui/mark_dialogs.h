#pragma once

#include "model/mark_editor.h"

#include <QPointer>

class QLineEdit;

namespace model::ui {
class NodeDialog;
}

namespace geometry::ui {

class CKavelView;

// The edit dialogs of the graphic nodes: Mark Text, Mark Logo, Mark 2D Matrix and Path Thru,
// each relabelled from the language texts by its template id, with 30-second tooltips. Each
// has the align button, which lets the operator pick the mark's X and Y in `jobView` (the
// button is disabled without a view). Install as platform::Service<model::MarkEditor> at
// start-up. UI thread only.
class MarkDialogsEditor : public model::MarkEditor {
public:
    explicit MarkDialogsEditor(CKavelView *jobView = nullptr);
    ~MarkDialogsEditor() override;

    bool EditMarkText(QStringList &fields, model::CKavelTree *tree) override;
    bool EditMarkLogo(QStringList &fields, model::CKavelTree *tree) override;
    bool EditMark2d(QStringList &fields, model::CKavelTree *tree) override;
    bool EditPathThru(QStringList &fields, model::CKavelTree *tree) override;

private:
    // Adds the align button that picks the texts of `x` and `y` in the job view.
    void addPickButton(model::ui::NodeDialog &dialog, QLineEdit *x, QLineEdit *y) const;

    QPointer<CKavelView> m_jobView;
};

} // namespace geometry::ui
