#pragma once

#include <QString>
#include <QStringList>

namespace guide {

// The pictures a guide written in Markdown shows: the names of its images "pictures/<name>.png",
// in the order they first appear, each once.
QStringList GuidePictureNames(const QString &markdown);

// Writes the operator's guide as a PDF: the Markdown text of `markdownPath` (GitHub's dialect:
// headings, lists, tables, code) laid out on A4 pages with their numbers, each picture taken
// from `picturesFolder` and drawn no wider than the text. The PDF is written through a
// temporary file and replaces `pdfPath` whole. False, with the reason in `error`, when the text
// or a picture cannot be read or the PDF cannot be written; a picture the guide names that
// the folder lacks is such a failure. Needs a QGuiApplication.
bool WriteGuidePdf(const QString &markdownPath, const QString &picturesFolder, const QString &pdfPath, QString *error);

} // namespace guide
