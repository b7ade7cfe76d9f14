/*
 * Paints the splash picture in code and assembles the splash dialog around it. CBigIcon fixes its
 * own size to the picture plus 8 pixels for frame and shadow, and paints the mark inside.
 * CSplashWnd stacks that picture, the build text, a sunken rule and a caption in a vertical
 * layout, sizes itself to fit and centres on its screen.
 */
#include "shell/ui/splash_wnd.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace shell {

namespace {

constexpr QSize kPicture{96, 96};

// The program's mark: a stylus over a dotted line of marks.
void drawMark(QPainter &painter, const QRect &area)
{
    painter.fillRect(area, QColor(32, 64, 128));
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(area.center().x(), area.top() + 12, area.center().x(), area.center().y() + 10);
    painter.setBrush(Qt::white);
    // Dots fall every 12 pixels from 14 in, stopping 8 short of the right edge: in a 96-wide
    // picture at x 2 they sit at x = 16, 28 and so on up to 88.
    for (int x = area.left() + 14; x < area.right() - 8; x += 12)
        painter.drawEllipse(QPoint(x, area.bottom() - 18), 3, 3);
}

} // namespace

QString GetBuildString()
{
    return QStringLiteral("Kavelmark  Build 2103");
}

CBigIcon::CBigIcon(QWidget *parent) : QWidget(parent)
{
    // The size is fixed to the hint, so the layout never stretches the picture.
    setFixedSize(sizeHint());
}

QSize CBigIcon::sizeHint() const
{
    return kPicture + QSize(8, 8);
}

void CBigIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // The frame leaves the last 4 pixels right and below for the shadow: at 104 x 104 it spans 0
    // to 100.
    painter.drawRect(0, 0, w - 4, h - 4);
    // The shadow strips start 4 in from the top and left, so they read as offset behind the frame.
    painter.fillRect(QRect(QPoint(w - 4, 4), QPoint(w, h)), Qt::darkGray);
    painter.fillRect(QRect(QPoint(4, h - 4), QPoint(w, h)), Qt::darkGray);
    // The picture sits at (2, 2), inside the frame's line.
    drawMark(painter, QRect(QPoint(2, 2), kPicture));
}

CSplashWnd::CSplashWnd() : QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("splash"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new CBigIcon(this), 0, Qt::AlignHCenter);
    auto *build = new QLabel(GetBuildString(), this);
    build->setObjectName(QStringLiteral("buildText"));
    layout->addWidget(build, 0, Qt::AlignHCenter);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(new QLabel(QStringLiteral("Stylus marking for Norq3 controllers"), this), 0,
                      Qt::AlignHCenter);
    adjustSize();
    // Centring is skipped when no screen is known.
    if (const QScreen *screen = this->screen())
        move(screen->geometry().center() - rect().center());
}

} // namespace shell
