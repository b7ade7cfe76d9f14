#pragma once

#include "model/document_toolbar.h"

#include <QComboBox>
#include <QToolBar>

class QLineEdit;
class QToolButton;

namespace shell {

// The ids of the toolbar's controls, which are also their access rights.
inline constexpr int kFontListId = 500;
inline constexpr int kHeightFieldId = 501;

// The font list of the main toolbar: it is filled again from the shape folder each time it
// opens, so fonts added meanwhile appear.
class FontList : public QComboBox {
    Q_OBJECT
public:
    explicit FontList(QWidget *parent = nullptr);
    // Empties the list and adds the stroke fonts of <working directory>/qz.
    void FillFontList();
    void showPopup() override;
};

// The main toolbar: the frame's command buttons, then the font list (500) and the character
// height field (501) with its up-down buttons (502) for the text marks. It shows the document's
// font and height of the marks drawn and hands the operator's choices to the document.
class CKavelBar : public QToolBar, public model::DocumentToolbar {
    Q_OBJECT
public:
    explicit CKavelBar(QWidget *parent = nullptr);

    // Adds the font list and the height field after the buttons added so far.
    void AddTextControls();

    FontList *Fonts() const { return m_fonts; }
    QLineEdit *Height() const { return m_height; }
    QToolButton *HeightUp() const { return m_up; }
    QToolButton *HeightDown() const { return m_down; }

    // Locks the font list, and the height field with its buttons, for a user without their
    // rights; an allowed height field still follows EnableHeight.
    void SetAccess(bool fontAllowed, bool heightAllowed);

    // model::DocumentToolbar
    int FindFont(const QString &face) const override;
    void SelectFont(int index) override;
    void EnableHeight(bool enabled) override;
    // Leaves a height that the operator has typed and not yet applied as it is.
    void SetHeightText(const QString &text) override;

signals:
    void fontChosen(const QString &face);
    void heightChanged(const QString &height);

private:
    void stepHeight(int step);
    void updateHeightEnabled();

    FontList *m_fonts = nullptr;
    QLineEdit *m_height = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    bool m_bHeightForMarks = true; // false while a logo is among the marks drawn
    bool m_bHeightAllowed = true;
};

} // namespace shell
