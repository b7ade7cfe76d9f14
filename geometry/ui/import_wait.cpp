#include "geometry/ui/import_wait.h"

#include "model/language.h"
#include "platform/user_dialogs.h"

#include <QMetaObject>
#include <QProgressDialog>

#include <thread>

namespace geometry::ui {

ImportResult RunImportWaiting(QWidget *parent, const QString &label,
                              const std::function<ImportResult(std::stop_token)> &convert)
{
    QProgressDialog waiting(label, model::g_language.GetString(platform::IDCANCEL), 0, 0, parent);
    waiting.setWindowTitle(QStringLiteral("Kavelmark"));
    waiting.setMinimumDuration(0);
    ImportResult result;
    {
        std::jthread worker([&](std::stop_token stop) {
            result = convert(stop);
            // Ends the window's loop; a window already gone takes the call with it.
            QMetaObject::invokeMethod(&waiting, [&waiting] { waiting.accept(); }, Qt::QueuedConnection);
        });
        waiting.exec();
        // Cancelled, or closed some other way: the converter is stopped; the worker has ended
        // when the block is left.
        worker.request_stop();
    }
    return result;
}

} // namespace geometry::ui
