#pragma once

#include <QString>

class QWidget;

namespace model {
class CKavelDoc;
}

namespace shell {

// The logo import of the Mark Logo insert commands: the operator chooses a drawing (PLT, DXF
// or QZL) in the qz folder of the working directory, the converter makes its logo while a
// window offers to cancel, and whatever the converter reported is shown. Returns the new
// node's parameter string (the logo's title at the document's insert point), also after a
// failed conversion; empty when the operator cancelled the choice or the conversion. UI thread.
QString ImportLogoForInsert(QWidget *parent, const model::CKavelDoc &doc);

} // namespace shell
