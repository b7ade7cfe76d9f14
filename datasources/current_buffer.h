#pragma once

#include <QString>

#include <memory>

namespace datasources {

class BufferObserver;
class CBufferFile;

// Asks the operator for a buffer file and opens it with OpenBuffer. The user interface
// installs one at start-up as platform::Service<BufferChooser>; without it nobody can be asked
// and no buffer is chosen.
class BufferChooser {
public:
    virtual void ChooseBuffer() = 0;

protected:
    ~BufferChooser() = default;
};

// The one open buffer of the program. A caller keeps the buffer it got alive while it uses it,
// even when the operator opens another one meanwhile.

// Closes the open buffer and opens the one at `path`, which then becomes the open buffer;
// nullptr (and no open buffer) when it cannot be opened.
std::shared_ptr<CBufferFile> OpenBuffer(BufferObserver *view, const QString &path);
bool IsBufferOpen();
// The open buffer; when there is none and `ask` is set, the operator is asked for one first.
// nullptr when there is still none.
std::shared_ptr<CBufferFile> GetBuffer(bool ask);
// The length of the open buffer's path in characters, 0 without a buffer.
qsizetype GetBufferPathLength();
// The buffer's part of the job's text export: it adds nothing. TRUE.
bool SaveBufferAsText();
// Closes the open buffer; there is none afterwards.
void DestroyBuffer();

} // namespace datasources
