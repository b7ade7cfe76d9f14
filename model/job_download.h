#pragma once

#include "model/tree_item.h"

#include <QString>

namespace model {

class CKavelTree;

// The record that closes the download to a standalone controller.
inline constexpr unsigned DOWNLOAD_JOB_END = 185;

// What the download needs of the machine that will run the job. The machine layer implements
// it; tests use recording fakes.
class DownloadMachine {
public:
    virtual ~DownloadMachine() = default;
    // Takes one record: the type code, the parameter string and its length in characters plus
    // 1 (0 for end records), the tree entry, a reserved 0 and the item's name. True when the
    // record was taken.
    virtual bool AddNode(unsigned kind, const QString &text, unsigned length, TreeItem item, int reserved,
                         const QString &name) = 0;
    // True for a controller that runs jobs by itself and keeps fonts of its own.
    virtual bool IsStandalone() const = 0;
};

// Sends the fonts a node needs to a standalone controller. The geometry layer installs it as
// platform::Service<FontDownloader>; without one fonts cannot be sent, which fails every
// download to a standalone controller.
class FontDownloader {
public:
    virtual ~FontDownloader() = default;
    // True on success.
    virtual bool DownloadFont(DownloadMachine &machine, const QString &parameters, int type) = 0;
};

// Asks the prompt sheet for the Root's prompts, then hands the whole tree to the machine;
// a standalone controller gets DOWNLOAD_JOB_END last. False when the operator cancelled the
// sheet or the machine refused a record (nothing more is sent then). A tree without a Root
// gets one first.
bool RunJob(CKavelTree &tree, DownloadMachine &machine);

// Sends the list starting at `first` in pre-order with an end record after every list (also
// an empty container's). Returns the number of records sent plus 1, or 0 when the machine
// refused a record or a font.
unsigned DownloadTree(CKavelTree &tree, DownloadMachine &machine, TreeItem first);

} // namespace model
