#include "datasources/current_buffer.h"

#include "datasources/buffer_file.h"

#include <mutex>
#include <utility>

namespace datasources {

namespace {

std::mutex g_bufferMutex;
std::shared_ptr<CBufferFile> g_pBuffer;
BufferChooser *g_chooser = nullptr;

// Takes the open buffer out; the caller lets go of it outside the lock.
std::shared_ptr<CBufferFile> TakeBuffer()
{
    std::lock_guard lock(g_bufferMutex);
    return std::exchange(g_pBuffer, nullptr);
}

} // namespace

void InstallBufferChooser(BufferChooser *chooser)
{
    std::lock_guard lock(g_bufferMutex);
    g_chooser = chooser;
}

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
    BufferChooser *chooser;
    {
        std::lock_guard lock(g_bufferMutex);
        if (g_pBuffer || !ask || !g_chooser)
            return g_pBuffer;
        chooser = g_chooser;
    }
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
