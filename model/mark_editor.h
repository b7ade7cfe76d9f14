#pragma once

#include <QStringList>

namespace model {

class CKavelTree;

// How the graphic nodes reach their edit dialogs: the user interface installs the dialogs at
// start-up as platform::Service<MarkEditor>; without one no dialog can be shown and an edit
// changes nothing. UI thread only. Each call shows its dialog modally over every field of the
// node's parameter string (as ReadMarkFields gives them, the No Mark field "Y" or anything
// else) and returns true on OK with the fields as the dialog writes them (No Mark "Y" or
// empty); on Cancel it returns false and leaves them alone. `tree` is the job tree whose view
// picks positions; it may be null.
class MarkEditor {
public:
    virtual ~MarkEditor() = default;
    virtual bool EditMarkText(QStringList &fields, CKavelTree *tree) = 0;
    virtual bool EditMarkLogo(QStringList &fields, CKavelTree *tree) = 0;
    virtual bool EditMark2d(QStringList &fields, CKavelTree *tree) = 0;
    virtual bool EditPathThru(QStringList &fields, CKavelTree *tree) = 0;
};

} // namespace model
