/*
 * Builds the say bar as a toolbar holding a size spin box and a plain-text label. The constructor,
 * the spin box and SetFontSize all route the size through m_nTextSize into applySize. applySize
 * sets the label's font and height and the bar's minimum height.
 */
#include "shell/ui/say_bar.h"

#include <QLabel>
#include <QSpinBox>

#include <algorithm>

namespace shell {

CSayBar::CSayBar(int textSize, int minSize, QWidget *parent)
    : QToolBar(parent), m_size(new QSpinBox(this)), m_text(new QLabel(this)),
      m_nTextSize(textSize)
{
    setObjectName(QStringLiteral("sayBar"));
    setWindowTitle(QStringLiteral("Say"));
    m_size->setObjectName(QStringLiteral("saySize"));
    // The lower bound is capped at the upper bound of 100, so a large minSize still leaves a valid
    // range.
    m_size->setRange(std::min(minSize, 100), 100);
    m_size->setValue(textSize);
    m_text->setObjectName(QStringLiteral("sayText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(false);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addWidget(m_size);
    addWidget(m_text);
    connect(m_size, &QSpinBox::valueChanged, this, [this](int size) {
        m_nTextSize = size;
        applySize();
    });
    applySize();
}

void CSayBar::SetText(const QString &text)
{
    m_text->setText(text);
}

QString CSayBar::Text() const
{
    return m_text->text();
}

void CSayBar::SetFontSize(int size)
{
    m_nTextSize = size;
    // Setting the spin box fires valueChanged when the value differs, which applies the size too.
    // applySize runs again here for the case where it does not.
    m_size->setValue(size);
    applySize();
}

void CSayBar::applySize()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // A size of 24 gives a 20-pixel font in a 24-pixel label and a bar at least 32 high; sizes of
    // 5 or less still get a 1-pixel font.
    font.setPixelSize(std::max(1, m_nTextSize - 4));
    font.setBold(true);
    m_text->setFont(font);
    m_text->setFixedHeight(m_nTextSize);
    setMinimumHeight(m_nTextSize + 8);
}

} // namespace shell
