#pragma once

#include <QString>

namespace model {

// How the document reaches the buffer file that it saves and reopens with a job. The
// application wires it to the buffer view; tests use fakes.
class BufferLink {
public:
    virtual ~BufferLink() = default;
    // True while a buffer file is open.
    virtual bool IsBufferOpen() const = 0;
    // The full path of the open buffer file.
    virtual QString BufferPath() const = 0;
    // Opens the buffer file at `path`, shows the buffer pane and refills its list; reports its
    // own failures.
    virtual void OpenBuffer(const QString &path) = 0;
};

} // namespace model
