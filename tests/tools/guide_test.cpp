// The operator's guide: the PDF writer, and the guide the build writes, read back with the
// poppler tools (pdftotext, pdfimages) as an independent reader of PDF files.

#include "model/node_kinds.h"
#include "tests/support/temp_folder.h"
#include "tools/kavel-guide/guide_document.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

namespace {

using testing_support::TempFolder;

// The output of a poppler tool run on `pdf`; empty when it fails.
QString poppler(const QString &tool, QStringList arguments, const QString &pdf)
{
    QProcess process;
    arguments << pdf;
    if (tool == u"pdftotext")
        arguments << QStringLiteral("-");
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF's text with its line breaks and runs of blanks made single blanks.
QString pdfText(const QString &pdf)
{
    // In the order the PDF draws it: a table cell's lines stay together.
    return poppler(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8")}, pdf)
        .normalized(QString::NormalizationForm_KC) // the ligatures fi, ff as their letters
        .simplified();
}

// The number of images the PDF shows.
int pdfImageCount(const QString &pdf)
{
    const QStringList lines = poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list")}, pdf).split(u'\n', Qt::SkipEmptyParts);
    return lines.size() < 2 ? 0 : int(lines.size()) - 2; // a header of two lines
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(GuideDocumentTest, PicturesAreNamedOnceInTheirOrder)
{
    const QString markdown = QStringLiteral("![A](pictures/main_window.png) text ![B](pictures/node_root.png)\n"
                                            "![again](pictures/main_window.png) ![not ours](other/x.png)");
    EXPECT_EQ(guide::GuidePictureNames(markdown), (QStringList{"main_window", "node_root"}));
}

TEST(GuideDocumentTest, TheGuideIsWrittenWithItsTextTablesAndPictures)
{
    TempFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.filePath("pictures")));
    QImage picture(1200, 300, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0x60, 0xa0));
    ASSERT_TRUE(picture.save(folder.filePath("pictures/wide.png")));
    picture.scaled(200, 100).save(folder.filePath("pictures/small.png"));
    const QString guide = folder.write("guide.md", "# The guide\n\nFirst words.\n\n![Wide](pictures/wide.png)\n\n"
                                                   "| key | command |\n|---|---|\n| Alt+X | Start Marking |\n\n"
                                                   "![Small](pictures/small.png)\n\nLast words.\n");
    QString error;
    ASSERT_TRUE(guide::WriteGuidePdf(guide, folder.filePath("pictures"), folder.filePath("guide.pdf"), &error))
        << error.toStdString();
    const QString text = pdfText(folder.filePath("guide.pdf"));
    for (const char *expected : {"The guide", "First words.", "Alt+X", "Start Marking", "Last words."})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << " in " << text.toStdString();
    EXPECT_EQ(pdfImageCount(folder.filePath("guide.pdf")), 2)
        << poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list")}, folder.filePath("guide.pdf")).toStdString();
}

TEST(GuideDocumentTest, AMissingPictureFailsAndLeavesThePdfAsItWas)
{
    TempFolder folder;
    const QString guide = folder.write("guide.md", "# Guide\n\n![Gone](pictures/gone.png)\n");
    const QString pdf = folder.write("guide.pdf", "the old guide");
    QString error;
    EXPECT_FALSE(guide::WriteGuidePdf(guide, folder.filePath("pictures"), pdf, &error));
    EXPECT_TRUE(error.contains(u"gone")) << error.toStdString();
    EXPECT_EQ(folder.read("guide.pdf"), "the old guide");
}

// The guide the build writes into the run folder: every heading of its text, every picture it
// names, a section with the dialog's picture for every kind of node that has a dialog, and
// what to do about every alert a machine raises.
TEST(BuiltGuideTest, CoversTheWindowsNodesAndAlerts)
{
    const QString pdf = QStringLiteral(KAVEL_GUIDE_PDF);
    ASSERT_TRUE(QFile::exists(pdf)) << "the build writes " << pdf.toStdString();
    const QString markdown = readText(QStringLiteral(KAVEL_SOURCE_DIR "/doc/operator_guide.md"));
    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty());

    static const QRegularExpression heading(QStringLiteral(R"(^#+ (.+)$)"), QRegularExpression::MultilineOption);
    int headings = 0;
    for (const QRegularExpressionMatch &match : heading.globalMatch(markdown)) {
        ++headings;
        EXPECT_TRUE(text.contains(match.captured(1).simplified())) << match.captured(1).toStdString();
    }
    EXPECT_GT(headings, 30);

    const QStringList pictures = guide::GuidePictureNames(markdown);
    EXPECT_EQ(pdfImageCount(pdf), pictures.size());
    for (const char *window : {"main_window", "tree_menu", "setup_machine", "setup_predefined", "setup_speed",
                               "setup_field", "setup_aux_port", "setup_tcp", "prompt_sheet", "count", "alert_motor",
                               "view_io_port", "user_access"})
        EXPECT_TRUE(pictures.contains(QString::fromLatin1(window))) << window;
    // One dialog picture per kind of node that has a dialog.
    const auto withDialogs = std::count_if(model::NodeKinds().begin(), model::NodeKinds().end(),
                                           [](const model::NodeKindInfo &kind) { return kind.editDialog != 0; });
    EXPECT_EQ(pictures.filter(QRegularExpression(QStringLiteral("^node_"))).size(), withDialogs)
        << pictures.join(u' ').toStdString();

    for (const char *alert : {"E-Stop Pressed", "Motor: Stalled", "Motor: Soft Limit", "Motor: Hard Limit Switch",
                              "Motor: Unable to home", "Motor paused", "Motor E-Stop", "Motor current overload",
                              "Motor Stalled", "Homing Error", "ALARM: Press Enter to silence alarm",
                              "was removed", "cannot drive", "already running", "No part is present",
                              "Unable to read inputs"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(alert))) << alert;
}

} // namespace
