/*
 * Adds the font list, the character height field and its two arrow buttons to the main toolbar,
 * and turns the operator's use of them into the fontChosen and heightChanged signals. The font
 * list reads the qz folder's .qzf files again whenever it opens. A typed height is sent when
 * editing finishes; an arrow sends a stepped height at once. Whether the height controls are
 * enabled depends on two flags together, one from the user's rights and one from the marks drawn.
 */
#include "shell/ui/kavel_bar.h"

#include "model/ui/widget_utilities.h"
#include "model/working_path.h"
#include "platform/ui/control_id.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QToolButton>

namespace shell {

FontList::FontList(QWidget *parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("fontList"));
    setProperty(platform::kIdProperty, kFontListId);
}

void FontList::FillFontList()
{
    // The current face is kept by its text across the refill; if that file has gone, findText
    // gives -1 and the list is left with no selection.
    const QString current = currentText();
    clear();
    model::FillComboWithFiles(*this, model::MakeWorkingPath(QStringLiteral("qz")) + QStringLiteral("/*.qzf"));
    setCurrentIndex(findText(current));
}

void FontList::showPopup()
{
    // The list is refilled before the popup opens, so it shows the folder as it is at that moment.
    FillFontList();
    QComboBox::showPopup();
}

CKavelBar::CKavelBar(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("mainToolBar"));
    setWindowTitle(QStringLiteral("Toolbar"));
}

void CKavelBar::AddTextControls()
{
    const QFontMetrics metrics(font());
    // Both widths follow the bar's font: room for about 16 characters in the font list and 14 in
    // the height field.
    const int cw = metrics.averageCharWidth();

    m_fonts = new FontList(this);
    m_fonts->setMinimumWidth(16 * cw);
    m_fonts->FillFontList();
    // At the start the first face whose name begins with "Simplex" is selected; if there is none,
    // the selection stays as the fill left it.
    for (int i = 0; i < m_fonts->count(); ++i) {
        if (m_fonts->itemText(i).startsWith(u"Simplex")) {
            m_fonts->setCurrentIndex(i);
            break;
        }
    }
    // activated fires only on the operator's choice, not on setCurrentIndex, so SelectFont from
    // the document does not echo back as fontChosen.
    connect(m_fonts, &QComboBox::activated, this,
            [this](int index) { emit fontChosen(m_fonts->itemText(index)); });
    addWidget(m_fonts);
    addSeparator();

    m_height = new QLineEdit(QStringLiteral("0.250"), this);
    m_height->setObjectName(QStringLiteral("heightField"));
    m_height->setProperty(platform::kIdProperty, kHeightFieldId);
    m_height->setMaxLength(15);
    m_height->setFixedWidth(14 * cw);
    // Leaving the field applies a typed height; Enter leaves it (the main window takes the focus).
    connect(m_height, &QLineEdit::editingFinished, this, [this] {
        // setText clears the modified flag and typing sets it, so leaving the field without typing
        // sends nothing. Clearing it here keeps the next focus change from sending the same height
        // again.
        if (!m_height->isModified())
            return;
        m_height->setModified(false);
        emit heightChanged(m_height->text());
    });
    addWidget(m_height);

    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_up->setObjectName(QStringLiteral("heightUp"));
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    m_down->setObjectName(QStringLiteral("heightDown"));
    // One step is 25 in the field's thousandths, so Up from 0.250 gives 0.275 and Down gives
    // 0.225.
    connect(m_up, &QToolButton::clicked, this, [this] { stepHeight(25); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepHeight(-25); });
    addWidget(m_up);
    addWidget(m_down);
}

void CKavelBar::stepHeight(int step)
{
    // 0.000 to 4.000 in steps of 0.025.
    model::SpinEditValue(*m_height, 4000, 0, step, 1000);
    emit heightChanged(m_height->text());
}

int CKavelBar::FindFont(const QString &face) const
{
    // -1, the value findText gives for a face it cannot find, is also returned before
    // AddTextControls has made the list, so callers handle both cases the same way.
    return m_fonts ? m_fonts->findText(face, Qt::MatchExactly) : -1;
}

void CKavelBar::SelectFont(int index)
{
    if (m_fonts)
        m_fonts->setCurrentIndex(index);
}

void CKavelBar::SetAccess(bool fontAllowed, bool heightAllowed)
{
    if (m_fonts)
        m_fonts->setEnabled(fontAllowed);
    // Each of the two flags is stored on its own, so SetAccess and EnableHeight can each change
    // one without losing the other.
    m_bHeightAllowed = heightAllowed;
    updateHeightEnabled();
}

void CKavelBar::EnableHeight(bool enabled)
{
    m_bHeightForMarks = enabled;
    updateHeightEnabled();
}

void CKavelBar::updateHeightEnabled()
{
    // Both flags must be true. For example, a user with the height right still finds the field
    // disabled while a logo is among the marks.
    const bool enabled = m_bHeightForMarks && m_bHeightAllowed;
    // The casts give the initializer list a single element type. Controls that AddTextControls has
    // not made yet are skipped.
    for (QWidget *widget : {static_cast<QWidget *>(m_height), static_cast<QWidget *>(m_up),
                            static_cast<QWidget *>(m_down)})
        if (widget)
            widget->setEnabled(enabled);
}

void CKavelBar::SetHeightText(const QString &text)
{
    // A height the operator is typing is not taken away by a repaint of the preview.
    if (m_height && !m_height->isModified())
        m_height->setText(text);
}

} // namespace shell
