#pragma once

#include "platform/ui_bridge.h"
#include "platform/worker_stop.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace platform {

// Shows the dialog that `make` creates (with `parent`) on the UI thread of `bridge` and waits
// for the answer that `answer` takes from it when it finishes (with the dialog's result);
// nothing when `answer` gives none. Callable from any thread. The UI thread's own dialog
// blocks `parent` (window-modal); a worker's blocks only the worker, without a nested event
// loop, so dialogs of several threads can be open and answered in any order. A worker stops
// waiting as soon as its worker stop token is triggered (its machine closes), and its dialog
// then closes unanswered.
template <typename R>
std::optional<R> AskInDialog(UiBridge &bridge, QPointer<QWidget> parent,
                             std::function<QDialog *(QWidget *parent)> make,
                             std::function<std::optional<R>(QDialog *, int result)> answer)
{
    const bool fromUiThread = bridge.OnUiThread();
    const std::stop_token stop = WorkerStopToken();
    return bridge.SendAsync<R>(stop, [=](UiBridge::Reply<R> reply) {
        QDialog *dialog = make(parent.data());
        dialog->setWindowModality(fromUiThread ? Qt::WindowModal : Qt::NonModal);
        // Lives as long as the dialog's connection below; runs on the stopping thread, so it
        // only queues the close for the UI thread.
        auto closeOnStop = std::make_shared<std::stop_callback<std::function<void()>>>(
            stop, [guarded = QPointer<QDialog>(dialog)] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guarded] {
                        if (guarded)
                            guarded->reject();
                    },
                    Qt::QueuedConnection);
            });
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply, answer, closeOnStop](int result) {
            if (std::optional<R> value = answer(dialog, result))
                reply(std::move(*value));
            dialog->deleteLater();
        });
        dialog->show();
    });
}

} // namespace platform
