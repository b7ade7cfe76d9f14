#pragma once

#include <QString>

namespace model {

// The font list and height edit of the main toolbar, as the document shows the font and
// height of the marks drawn. The main frame implements it.
class DocumentToolbar {
public:
    virtual ~DocumentToolbar() = default;
    // The index of the face in the font list (exact match), -1 when absent.
    virtual int FindFont(const QString &face) const = 0;
    // Selects that entry of the font list; -1 selects none.
    virtual void SelectFont(int index) = 0;
    // Enables or disables the height edit and its up-down control.
    virtual void EnableHeight(bool enabled) = 0;
    virtual void SetHeightText(const QString &text) = 0;
};

} // namespace model
