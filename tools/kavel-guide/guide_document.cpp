/*
 * Turns the guide's Markdown into a PDF. GuidePictureNames finds the pictures the text refers to.
 * WriteGuidePdf parses the text into a QTextDocument and loads each named picture from the folder
 * as a resource under the same relative URL the text uses. It then shrinks oversized pictures with
 * fitPictures and prints the document to an A4 PDF through a QSaveFile. The order is fixed:
 * resources are added only after setMarkdown, and fitPictures runs only once they exist, since it
 * reads each picture's size from them.
 */
#include "tools/kavel-guide/guide_document.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

namespace guide {

namespace {

// The width of the text on an A4 page with margins of 2 cm, in the document's pixels of
// 1/96 inch: pictures wider than this are scaled down to it.
constexpr qreal kTextWidth = (210.0 - 2 * 20.0) / 25.4 * 96.0;

// Builds the URL the Markdown's image links use. For example, "Bracket" gives
// "pictures/Bracket.png", so the resource added under it is the one the image fragment names.
QString pictureUrl(const QString &name)
{
    return QStringLiteral("pictures/%1.png").arg(name);
}

// Draws each picture at its own size, or at the text's width when it is wider.
void fitPictures(QTextDocument &document)
{
    // One cursor is reused to select each oversized image fragment and replace its format in
    // place.
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment part = fragment.fragment();
            if (!part.isValid() || !part.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = part.charFormat().toImageFormat();
            const QImage picture = document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
            // Pictures without a resource, or no wider than the text, keep their natural size. For
            // example, against kTextWidth of about 642.5, a 1200 x 900 picture becomes 642.5 wide
            // and 900 * 642.5 / 1200, about 481.9, high, so its shape is kept.
            if (picture.isNull() || picture.width() <= kTextWidth)
                continue;
            image.setWidth(kTextWidth);
            image.setHeight(picture.height() * kTextWidth / picture.width());
            // Selecting the fragment's whole span and setting its character format changes only
            // the drawn size, not the document's text.
            cursor.setPosition(part.position());
            cursor.setPosition(part.position() + part.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

} // namespace

QStringList GuidePictureNames(const QString &markdown)
{
    // Captures only names made of letters, digits and underscores in the exact form
    // ![alt](pictures/name.png). An image path with other characters or subfolders is not listed,
    // so WriteGuidePdf neither loads nor demands it.
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(pictures/([A-Za-z0-9_]+)\.png\))"));
    QStringList names;
    // Duplicates are dropped by a linear search of the list, which keeps the order of first
    // appearance.
    for (const QRegularExpressionMatch &match : image.globalMatch(markdown))
        if (!names.contains(match.captured(1)))
            names << match.captured(1);
    return names;
}

bool WriteGuidePdf(const QString &markdownPath, const QString &picturesFolder, const QString &pdfPath, QString *error)
{
    QFile source(markdownPath);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(markdownPath, source.errorString());
        return false;
    }
    // The file is decoded as UTF-8, whatever its actual encoding.
    const QString markdown = QString::fromUtf8(source.readAll());

    QTextDocument document;
    // Setting the text empties the document's resources: the pictures come after it.
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    // Every missing picture is collected before failing, so one error message names them all.
    QStringList missing;
    for (const QString &name : GuidePictureNames(markdown)) {
        // The file is read from picturesFolder by name, but it is registered under the "pictures/"
        // URL the text uses, whatever the folder is called.
        const QImage picture(picturesFolder + u'/' + name + QStringLiteral(".png"));
        if (picture.isNull())
            missing << name;
        else
            document.addResource(QTextDocument::ImageResource, QUrl(pictureUrl(name)), picture);
    }
    if (!missing.isEmpty()) {
        *error = QStringLiteral("the guide shows pictures that %1 lacks: %2").arg(picturesFolder, missing.join(u", "));
        return false;
    }
    // The 10-point default font is set before fitPictures and printing, so the layout uses it.
    QFont font = document.defaultFont();
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    fitPictures(document);

    // QSaveFile writes to a temporary file, and pdfPath is replaced only by commit, so a failure
    // at any step leaves an earlier PDF in place.
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(pdfPath, file.errorString());
        return false;
    }
    {
        // The writer lives in its own block, so it is gone before commit closes the file.
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Kavelmark: operator's guide"));
        writer.setCreator(QStringLiteral("Kavelmark"));
        writer.setResolution(300);
        // The writer's page has no margins. print lays out an unpaginated document with its own 2
        // cm margins and page numbers, which is the width kTextWidth assumes.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        document.print(&writer);
    }
    if (!file.commit()) {
        *error = QStringLiteral("%1: %2").arg(pdfPath, file.errorString());
        return false;
    }
    return true;
}

} // namespace guide
