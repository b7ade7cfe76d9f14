#pragma once

#include "geometry/shape_import.h"

#include <QString>

#include <functional>
#include <stop_token>

class QWidget;

namespace geometry::ui {

// Runs `convert` (an import of shape_import.h) on a thread of its own while a modal window over
// `parent` says `label` and offers Cancel (in the loaded language); Cancel (or closing the
// window) stops the converter.
// Returns the import's result once the converter has ended. UI thread.
ImportResult RunImportWaiting(QWidget *parent, const QString &label,
                              const std::function<ImportResult(std::stop_token)> &convert);

} // namespace geometry::ui
