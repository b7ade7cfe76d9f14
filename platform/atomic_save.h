#pragma once

#include "platform/access_list.h"
#include "platform/folder_lock_wait.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Saving a file atomically: the new content goes into a copy in the file's folder, which then
// takes the file's place by a rename. Whatever happens meanwhile (a full disk, a crash, kill -9)
// the file holds its old content or its new one, never part of either.
//
// The copy is named after the file, ".<name>.save-XXXXXX". While it is written it may be read
// and written by its owner at most, and never by more than the finished file will be; once it
// is whole it is given the file's permissions and access list (a file without a list gets none,
// whatever its folder gives new files; a new file gets what its folder gives), then it takes
// the file's place. A copy that cannot carry the file's access list is not saved.
//
// Copies of killed saves: every save holds the save lock of the file's folder from before it
// creates its copy until the copy has taken the file's place (or is removed), in this process
// and in every other. A copy found by someone holding that lock therefore belongs to a save
// that was killed, and is removed: every save removes the copies earlier saves of the same
// file left, and so does RemoveSaveLeftovers, which the readers of these files call when they
// open one. A save in progress never loses its copy.
//
// Who may save: a save replaces only a file that its writer could have opened for writing in
// place (the system's own check of the writer's ids, groups and the file's permissions and
// access lists); any other file it leaves as it is and fails with the reason. A new file needs
// only the folder's permission to create it.
//
// Any thread. Saves of files in one folder take turns; those of one process that wait for it
// get it in the order they came. A save waits for the folder's lock at most
// SaveFolderLock::WaitLimit() and then fails, saying that another save holds the folder and
// whose, so that a writer that stopped inside its save (a stopped process, a hung network file
// system) cannot hold every other save, and the window that makes it, for good. Never take a
// folder's save lock while holding it already: the second lock waits for the first, in vain.

// Who may write the file that a save puts in the old one's place.
struct FileAccess {
    enum class Writers {
        AsBefore,      // the old file's permissions and access list and, where the writer may
                       // give it, its group
        OwnerOnly,     // the old file's permissions for its owner, who may read and write it;
                       // group and others may neither read nor write it, nor may the users and
                       // groups its access list names
        OwnerAndGroup, // owned by `group`; its owner may read and write it, others may neither
                       // read nor write it, and that group may read and write a new file and
                       // do with an existing one what it could before, no more (the save fails
                       // when the writer cannot give it `group`); the users and groups its
                       // access list names may do what they could before, no more
    };
    Writers writers = Writers::AsBefore;
    gid_t group = gid_t(-1);

    static FileAccess OwnerOnly() { return {Writers::OwnerOnly}; }
    static FileAccess GroupWrites(gid_t group) { return {Writers::OwnerAndGroup, group}; }
};

// The file a save of `path` replaces: the end of the chain of symbolic links that starts at
// `path` (which may not exist yet: the name the last link gives), else `path` made absolute.
// Links are followed as far as the system follows them (40); a longer chain, or one that goes
// round, gives a link, which a save refuses.
QString SaveTarget(const QString &path);

// The save lock of the folder that holds `file`, held until the object goes out of scope.
class SaveFolderLock {
public:
    enum class Wait { Yes, No };

    // Takes the lock, waiting for other holders at most WaitLimit() (Wait::Yes) or not at all
    // (Wait::No): the lock is then not held when someone else holds it.
    explicit SaveFolderLock(const QString &file, Wait wait = Wait::Yes);

    // How long a save waits for another save of its folder to finish: 20 seconds, unless set.
    // Saves that give up on a folder leave one thread behind (LockFolder), however many they
    // are: it waits on for the folder, later saves of it join that wait, and it lets the lock
    // go as soon as it gets it when no save waits any more. Any thread.
    static std::chrono::milliseconds WaitLimit();
    static void SetWaitLimit(std::chrono::milliseconds limit);

    bool locked() const { return m_lock.held(); }
    // Why the lock is not held: the folder cannot be opened or locked, or it is busy, naming
    // who holds it as far as the system tells.
    const QString &reason() const { return m_reason; }
    // The folder, open for reading.
    int folder() const { return m_lock.fd(); }

private:
    HeldFolderLock m_lock;
    QString m_reason;
};

// One save in progress: the copy that is to take a file's place. The file must be the save's
// target (SaveTarget) and `folder` the save lock of its folder, held for the save's whole life.
class FileReplacement {
public:
    // Removes the copies of killed saves of `path`, then creates the copy, empty, and gives it
    // the group the file is to have. IsOpen() tells whether that worked, Reason() why not
    // (naming the file): an existing file that is not a regular file, or that this process
    // could not open for writing, is never replaced.
    FileReplacement(const SaveFolderLock &folder, const QString &path, FileAccess access = {});
    // Removes the copy, unless it took the file's place.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    bool IsOpen() const { return m_fd.valid(); }
    const QString &Reason() const { return m_reason; }
    // The copy, open for reading and writing.
    int fd() const { return m_fd.get(); }

    // Puts the copy on disk, gives it the file's final permissions and lets it take the file's
    // place. False, with the reason in Reason(), when any step fails: the file is then as it
    // was, and the copy is removed.
    bool Commit();
    // After Commit: the descriptor of the copy, now the file, for a caller that goes on using it.
    UniqueFd Release();

private:
    // Fails with `what` and the system's reason for `error` (none when 0), removing the copy.
    bool fail(const QString &what, int error);
    std::optional<bool> writableInPlace(const QString &path, struct stat &old);

    int m_folder;
    QString m_path;
    QByteArray m_name;     // the file's name in its folder
    QByteArray m_copyName; // the copy's
    mode_t m_mode = 0;     // the permissions the file is to have
    AccessList m_accessList; // the access list it is to have
    UniqueFd m_fd;
    bool m_committed = false;
    QString m_reason;
};

// Saves `bytes` as the content of `path` (through a symbolic link to its target). False, with
// the reason (naming the file) in `reason` when given, when the file could not be replaced: it
// is then as it was.
bool SaveFileAtomically(const QString &path, QByteArrayView bytes, QString *reason = nullptr,
                        FileAccess access = {});
// The same for a caller that already holds the save lock of the file's folder (to read, change
// and write the file as one step); `path` is the save's target.
bool SaveFileAtomically(const SaveFolderLock &folder, const QString &path, QByteArrayView bytes,
                        QString *reason = nullptr, FileAccess access = {});

// Removes the copies that killed saves of `path` left in its folder. Never waits: while a save
// in the folder is in progress, nothing is removed now (the next save or open of `path` does).
void RemoveSaveLeftovers(const QString &path);

} // namespace platform
