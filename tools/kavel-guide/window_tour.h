#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace guide {

// What the tour shows each window to: the window's name (the file name its picture takes in
// the operator's guide, e.g. "main_window", "node_mark_text", "setup_field") and the window,
// shown and laid out.
using TourVisitor = std::function<void(const QString &name, QWidget &window)>;

// A tour of the windows an operator meets, as the program opens them, in a main window of
// 1000 x 700 pixels on a sample job: the main window, the tree's menu, the dialog of every node
// kind, every dialog that a menu command opens (the Administrator's too, after a first logon
// that sets a password), the machine alerts, and the dialogs a running job asks with. Each
// window is handed to `visit` while it is open; then it is closed unanswered, except the few
// that the tour answers to go on (the first logon's password, the buffer file to define).
//
// `fontFolder` holds the stroke fonts (the build's qz/), `languageFile` is a language.txt and
// `language` names the column the program shows. The tour works in a folder of its own (the working directory, the
// settings store, the user profile and a KAVELMARK.INI whose one machine has no controller),
// and puts back the process globals it changes (working directory, profile folder, language
// table, services, the handler of file addresses). Needs a QApplication, on any platform the
// offscreen one included; UI thread only. False, with the reason in `error`, when the tour
// could not be set up.
bool RunWindowTour(const QString &fontFolder, const QString &languageFile, const QString &language,
                   const TourVisitor &visit, QString *error);

} // namespace guide
