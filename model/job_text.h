#pragma once

#include "model/tree_item.h"

#include <QByteArray>
#include <QString>

namespace model {

class CKavelTree;

// The node lines of the job's text export, starting at the Root and continuing along the top
// level: each item's keyword and parameter string (a Label as ":" and its text), indented two
// blanks per level from two blanks at the top, and an "end_node" line after every container's
// children. Lines end with a line feed.
QString SaveAsText(const CKavelTree &tree);

// The whole export file: an empty first line, then the node lines, each line ending with
// CR LF, as Windows-1252 (a character the code page cannot hold is written as '?').
QByteArray JobTextFile(const CKavelTree &tree);

// Writes the export to `path` through a temporary file; a failure is reported in a message
// box and leaves any old file in place. True on success.
bool ExportJobText(const QString &path, const CKavelTree &tree);

// The name offered for the export of the document at `documentPath`: from ".kvl" on replaced
// by ".txt"; a path without ".kvl" unchanged.
QString SuggestTextExportPath(const QString &documentPath);

} // namespace model
