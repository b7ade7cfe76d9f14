#pragma once

#include <QDialog>
#include <QWidget>

namespace shell {

// The program's build text, shown by the splash window and the About box.
QString GetBuildString();

// The framed picture of the splash window: the program's mark with a black frame and a
// dark grey shadow on its right and lower edges.
class CBigIcon : public QWidget {
    Q_OBJECT
public:
    explicit CBigIcon(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The splash window shown while the program starts: the picture, the build text and a
// line under it, centred on the screen, without a parent.
class CSplashWnd : public QDialog {
    Q_OBJECT
public:
    CSplashWnd();
};

} // namespace shell
