#include "datasources/current_buffer.h"

#include "datasources/buffer_file.h"
#include "platform/service.h"

#include <mutex>
#include <utility>

namespace datasources {

namespace {

std::mutex g_bufferMutex;
std::shared_ptr<CBufferFile> g_pBuffer;

// Takes the open buffer out; the caller lets go of it outside the lock.
std::shared_ptr<CBufferFile> TakeBuffer()
{
    std::lock_guard lock(g_bufferMutex);
    return std::exchange(g_pBuffer, nullptr);
}

} // namespace

std::shared_ptr<CBufferFile> OpenBuffer(BufferObserver *view, const QString &path)
{
    // The old buffer goes first, so that its own file can be opened again.
    TakeBuffer().reset();
    auto buffer = std::make_shared<CBufferFile>();
    if (!buffer->Open(path, view))
        return nullptr;
    std::lock_guard lock(g_bufferMutex);
    g_pBuffer = buffer;
    return buffer;
}

bool IsBufferOpen()
{
    std::lock_guard lock(g_bufferMutex);
    return g_pBuffer != nullptr;
}

std::shared_ptr<CBufferFile> GetBuffer(bool ask)
{
    {
        std::lock_guard lock(g_bufferMutex);
        if (g_pBuffer || !ask)
            return g_pBuffer;
    }
    const std::shared_ptr<BufferChooser> chooser = platform::Service<BufferChooser>::Get();
    if (!chooser)
        return nullptr;
    chooser->ChooseBuffer();
    std::lock_guard lock(g_bufferMutex);
    return g_pBuffer;
}

qsizetype GetBufferPathLength()
{
    const std::shared_ptr<CBufferFile> buffer = GetBuffer(false);
    return buffer ? buffer->GetPath().size() : 0;
}

bool SaveBufferAsText()
{
    return true;
}

void DestroyBuffer()
{
    TakeBuffer().reset();
}

} // namespace datasources
