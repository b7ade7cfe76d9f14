// kavel-guide --fonts DIR --language FILE --guide FILE.md --pictures DIR --pdf FILE.pdf
// Makes the operator's guide at build time: opens the program's windows offscreen, takes a
// picture of each into the pictures folder, and writes the guide's Markdown text with those
// pictures as a PDF. Exits 0 when the PDF is written, 1 when it is not (the reason on standard
// error), 2 on a usage error.
#include "tools/kavel-guide/guide_document.h"
#include "tools/kavel-guide/window_tour.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <map>

namespace {

constexpr char kUsage[] =
    "usage: kavel-guide --fonts DIR --language FILE --guide FILE.md --pictures DIR --pdf FILE.pdf\n";

// The window as the operator sees it on a desktop: its picture under a title bar that shows
// its caption, in a thin frame (a menu has neither caption nor bar).
QImage framedPicture(QWidget &window)
{
    const QImage inside = window.grab().toImage();
    const bool titled = !window.windowTitle().isEmpty() && !qobject_cast<QMenu *>(&window);
    const QFontMetrics metrics(window.font());
    const int bar = titled ? metrics.height() + 10 : 0;
    QImage framed(inside.width() + 2, inside.height() + bar + 2, QImage::Format_ARGB32_Premultiplied);
    framed.fill(QColor(0x60, 0x60, 0x60));
    QPainter painter(&framed);
    if (titled) {
        painter.fillRect(QRect(1, 1, inside.width(), bar), QColor(0x3a, 0x5f, 0x8f));
        painter.setPen(Qt::white);
        painter.setFont(window.font());
        painter.drawText(QRect(9, 1, inside.width() - 16, bar), Qt::AlignLeft | Qt::AlignVCenter, window.windowTitle());
    }
    painter.drawImage(1, bar + 1, inside);
    return framed;
}

int fail(const QString &reason)
{
    std::fputs(("kavel-guide: " + reason + u'\n').toLocal8Bit().constData(), stderr);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The windows are drawn offscreen, whatever display the build runs on.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::map<QString, QString> options;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2)
        options[arguments[i]] = arguments[i + 1];
    for (const char *name : {"--fonts", "--language", "--guide", "--pictures", "--pdf"})
        if (!options.contains(QString::fromLatin1(name)) || arguments.size() != 10) {
            std::fputs(kUsage, stderr);
            return 2;
        }

    QDir pictures(options[QStringLiteral("--pictures")]);
    if (!pictures.removeRecursively() || !QDir().mkpath(pictures.path()))
        return fail(QStringLiteral("cannot make the pictures folder %1").arg(pictures.path()));
    QStringList unsaved;
    QString error;
    const bool toured = guide::RunWindowTour(
        options[QStringLiteral("--fonts")], options[QStringLiteral("--language")], QStringLiteral("English"),
        [&](const QString &name, QWidget &window) {
            if (!framedPicture(window).save(pictures.filePath(name + QStringLiteral(".png"))))
                unsaved << name;
        },
        &error);
    if (!toured)
        return fail(error);
    if (!unsaved.isEmpty())
        return fail(QStringLiteral("pictures not saved: %1").arg(unsaved.join(u", ")));
    if (!guide::WriteGuidePdf(options[QStringLiteral("--guide")], pictures.path(), options[QStringLiteral("--pdf")], &error))
        return fail(error);
    return 0;
}
