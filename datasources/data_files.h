#pragma once

#include "datasources/data_file.h"
#include "datasources/machine_events.h"
#include "platform/user_dialogs.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace datasources {

// Asks the operator for the data file to use when a job names none. The user interface
// installs one at start-up as platform::Service<DataFileChooser>; without one nobody can be
// asked and the open fails as a cancel.
class DataFileChooser {
public:
    virtual ~DataFileChooser() = default;
    // The full path chosen in a file-open dialog (filter "Data Files (*.txt)|*.txt", default
    // extension "txt", overwrite prompt, empty initial name), or nothing when cancelled.
    virtual std::optional<QString> ChooseDataFile() = 0;
};

// How a failed open waits before it tries again. The default sleeps; tests install one that
// only records. Returns the previous wait (empty: the default).
using DataFileRetryWait = std::function<void(std::chrono::milliseconds)>;
DataFileRetryWait SetDataFileRetryWait(DataFileRetryWait wait);

// Every data-file operation of the job and background threads holds DataFileLock() around one
// whole get, put or file operation. The UI thread's commands never take it: a job thread may
// hold it while it waits for the UI thread to ask the operator for a file.
//
// The functions below show nothing: what the operator should be told is appended to `messages`
// for the caller to show (or not, as the preview does).

// The open data file of `name`. Names are keys without regard to the case of a-z, so data.txt
// and DATA.TXT share one stream, but a file is opened by the name as given (relative to the
// working directory). The first use opens the file, trying 15 times 1 s apart before it adds
// an alert; the empty name asks the chooser once and keeps the file chosen.
std::shared_ptr<DataFile> OpenDataFile(const QString &name, platform::UserMessages &messages);

// Closes the stream of `name` (the empty name: the chosen file, whose path is then forgotten).
void CloseDataFile(const QString &name);

// The path of the chosen data file while it is open; empty otherwise.
QString ChosenDataFilePath();

// Closes every open data file; the chosen file's path is kept.
void CloseAllDataFiles();

// Closes the stream of `name` and deletes the file (the empty name: the chosen file).
void DeleteDataFile(const QString &name, platform::UserMessages &messages);

// Moves the read position of `name` by `offset` bytes, never before the start; a position past
// the end, however far, makes the next read meet the end of the file. Returns 0.
int SeekDataFile(const QString &name, long long offset, platform::UserMessages &messages);

// The count of a Data File node's move: the decimal integer at the start of `text` (after
// blanks, with an optional sign); 0 when there is none. A count beyond what 64 bits hold stands
// for the largest count of its sign, so that it still moves past the end (or to the start).
long long SeekCount(QStringView text);

// Moves the read position of `name` to just after the next occurrence of `text` (caret
// notation), wrapping once to the start of the file. Returns 0.
int SearchDataFile(const QString &name, QStringView text, platform::UserMessages &messages);

// 1 when the chosen data file's last read met its end, or when none is open; else 0. Never
// asks for a file.
int DataFileAtEnd();

} // namespace datasources
