#pragma once

#include <QString>

#include <stop_token>

namespace model {
class CKavelDoc;
}

namespace geometry {

// The font and logo import commands run the converter <wd>/qz32 on a file the operator has
// chosen; the converter writes qz/<title>.qzf (fonts) or qz/<title>.qzl (logos) and leaves the
// reason for a failure in <wd>/qz.err. These functions run it and report; they never show
// anything: the caller shows `message`. They block the calling thread until the converter
// ends or `stop` is requested, which kills it (its output is written atomically, so a killed
// converter leaves the old shape file or none). The process's current directory is never
// changed. Any thread may call ImportShxFont and ImportLogo.

enum class ImportStatus {
    Converted, // the converter ended with 0 and left its shape file
    Failed,    // `message` says why
    Cancelled, // stop was requested; the converter was killed
};

struct ImportResult {
    ImportStatus status = ImportStatus::Failed;
    // For the operator: the converter's own text from qz.err (at most 511 bytes, Windows-1252)
    // whenever it left one, otherwise why the conversion failed; empty when there is nothing
    // to report.
    QString message;
};

// Converts the SHX/SHP font at `fontPath` into the stroke font qz/<title>.qzf.
ImportResult ImportShxFont(const QString &fontPath, std::stop_token stop = {});

// Converts the PLT, DXF or QZL file at `drawingPath` into the logo qz/<title>.qzl.
ImportResult ImportLogo(const QString &drawingPath, std::stop_token stop = {});

// The parameter string of a Mark Logo node for the drawing at `drawingPath`: its title (the
// file name without folder and last extension), "1.0", "1.0", `doc`'s insert point as X and Y
// texts, "0.0" four times and an empty No Mark field. The import command creates the node
// with it after a conversion that was not cancelled, whether or not it succeeded.
// Called on the document's thread.
QString ImportedLogoParams(const model::CKavelDoc &doc, const QString &drawingPath);

} // namespace geometry
