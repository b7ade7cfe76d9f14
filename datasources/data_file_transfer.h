#pragma once

#include "platform/user_dialogs.h"

#include <QString>
#include <QStringView>

namespace datasources {

// Both show nothing: what the operator should be told is appended to `messages`.

// Gets a value from the data file `name` (empty: the chosen file), reading on from where the
// last get stopped. At the end of the file (or at a Ctrl-Z byte) "End of File" is added and
// the file is closed, so the next get starts again from its beginning. Returns 1 when a value
// was taken (or a read error was reported), 0 when the file is not open or at its end.
int GetFromDataFile(QString &value, QStringView format, const QString &name, platform::UserMessages &messages);

// Appends the text of `value` and `format` to the data file `name`, each character as its low
// 8 bits. Returns the remaining capacity (0), also when the file cannot be opened.
int PutToDataFile(QStringView value, QStringView format, const QString &name, platform::UserMessages &messages);

} // namespace datasources
