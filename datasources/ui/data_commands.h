#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace datasources::ui {

class CBufferView;

// The document's Table and Buffer commands. UI thread.

// Asks for the path of a table file, starting in `folder`; nothing when cancelled.
using TablePathQuestion = std::function<std::optional<QString>(QWidget *parent, const QString &folder)>;

// Edit Table: asks for a table file of the table folder (by default in a file dialog for
// "Table Files (*.txt)"), shows the table (from the cache, else loaded for this edit only) in
// the grid dialog and saves it on OK, reporting a failed save. A table loaded for the edit
// leaves the cache afterwards.
void EditTableCommand(QWidget *parent, const TablePathQuestion &askPath = {});

// Define Buffer: shows the open buffer (else the one the operator chooses through `view`) in
// the define dialog. On OK the names, maximum and options are taken over; a changed number of
// fields first asks (language text 303) and then rebuilds the buffer empty.
void DefineBufferCommand(QWidget *parent, CBufferView &view);

} // namespace datasources::ui
