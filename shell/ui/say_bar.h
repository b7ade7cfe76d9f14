#pragma once

#include <QToolBar>

class QLabel;
class QSpinBox;

namespace shell {

// The say bar: one line of operator text across the window in a large bold font, with a
// spin box that sets the text's size (from the main toolbar's height up to 100).
class CSayBar : public QToolBar {
    Q_OBJECT
public:
    // `textSize`: the text's height in pixels (the font is 4 smaller); `minSize`: the lowest
    // size the spin box offers.
    CSayBar(int textSize, int minSize, QWidget *parent = nullptr);

    void SetText(const QString &text);
    QString Text() const;
    void SetFontSize(int size);
    int TextSize() const { return m_nTextSize; }

private:
    void applySize();

    QSpinBox *m_size;
    QLabel *m_text;
    int m_nTextSize;
};

} // namespace shell
