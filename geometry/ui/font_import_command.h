#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace geometry::ui {

// Asks for the font file to import, starting in `folder`; nothing when cancelled.
using FontPathQuestion = std::function<std::optional<QString>(QWidget *parent, const QString &folder)>;

// File Import SHX/SHP: asks for an SHX or SHP font (by default in a file dialog for
// "Font Files (*.shp;*.shx)" in the shape folder), converts it into a stroke font of the shape
// folder while a window with Cancel waits for the converter, and tells the operator how it
// went: the converter's text or the reason of a failure, or that the font is ready. A
// cancelled choice or conversion tells nothing. UI thread.
void ImportFontCommand(QWidget *parent, const FontPathQuestion &askPath = {});

} // namespace geometry::ui
