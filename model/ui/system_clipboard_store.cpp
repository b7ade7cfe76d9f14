/*
 * Stores node blocks on the system clipboard under kClipboardMimeType and reads them back. Each
 * method fetches QGuiApplication::clipboard() first and treats a missing clipboard as failure or
 * as no block.
 */
#include "model/ui/system_clipboard_store.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace model::ui {

bool SystemClipboardStore::WriteBlock(const QByteArray &block)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // A new QMimeData replaces whatever the clipboard held, text included.
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kClipboardMimeType), block);
    clipboard->setMimeData(data); // the clipboard owns the data from here on
    return true;
}

bool SystemClipboardStore::ReadBlock(std::optional<QByteArray> &block)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QMimeData *data = clipboard->mimeData();
    // True with an empty block means the clipboard works but holds no node block; false is only
    // for no clipboard at all.
    if (data && data->hasFormat(QString::fromLatin1(kClipboardMimeType)))
        block = data->data(QString::fromLatin1(kClipboardMimeType));
    else
        block.reset();
    return true;
}

bool SystemClipboardStore::HasBlock() const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasFormat(QString::fromLatin1(kClipboardMimeType));
}

} // namespace model::ui
