#pragma once

#include <QIcon>

namespace shell {

// The pictures the main toolbar draws itself for commands a desktop icon theme may lack.
enum class ToolbarGlyph {
    Cut,
    Copy,
    Paste,
    InsertText,
    InsertLogo,
    ZoomIn,
    ZoomOut,
    AlignLeft,
    AlignCenter,
    AlignRight,
    Rotate,
};

// An icon for the glyph drawn at 16, 24 and 32 pixels (32 serves high-DPI screens at 16), so
// the toolbar shows a picture instead of the command's text where no icon theme is installed.
// Needs a QGuiApplication.
QIcon DrawnToolbarIcon(ToolbarGlyph glyph);

} // namespace shell
