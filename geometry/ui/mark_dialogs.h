#pragma once

#include "model/mark_editor.h"

namespace geometry::ui {

// The edit dialogs of the graphic nodes: Mark Text, Mark Logo, Mark 2D Matrix and Path Thru,
// each relabelled from the language texts by its template id, with 30-second tooltips.
// Install as platform::Service<model::MarkEditor> at start-up. UI thread only.
class MarkDialogsEditor : public model::MarkEditor {
public:
    bool EditMarkText(QStringList &fields, model::CKavelTree *tree) override;
    bool EditMarkLogo(QStringList &fields, model::CKavelTree *tree) override;
    bool EditMark2d(QStringList &fields, model::CKavelTree *tree) override;
    bool EditPathThru(QStringList &fields, model::CKavelTree *tree) override;
};

} // namespace geometry::ui
