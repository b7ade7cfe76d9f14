#pragma once

#include "machine/exec_node.h"

#include <QString>

#include <memory>
#include <vector>

namespace machine {

// A downloaded job as the machine runs it: the root block (Root or task) and the Background
// block, either of which may be missing.
struct DownloadedJob {
    std::unique_ptr<ExecBlock> root;
    std::unique_ptr<ExecBlock> background;
};

// Builds a machine's run-time copy of a job from the records of a download, one record at a
// time in tree order: a Root, Background or task record opens a top-level block, an If or
// Matrix record opens an inner block of the current one, an end record closes the current
// block (closing the root appends a Home element), and every other record the machine runs
// becomes an element of the current block. Runs on the downloading thread only.
class JobBuilder {
public:
    // `section` is the machine's name: the caption of the alerts shown here.
    explicit JobBuilder(QString section) : m_section(std::move(section)) {}

    // Takes one record of the download; `name` is the node's tree text, used in the message
    // about a node outside any block. Returns 1 when the download may go on, 0 when the record
    // lies outside any block (a message says so) or memory ran out. A kind the machine does not
    // run is reported in an alert and left out; the download goes on.
    int AddNode(unsigned kind, const QString &text, model::TreeItem item, const QString &name);

    // Hands the job over to the caller, who runs it; the builder starts empty again.
    DownloadedJob Take();

    ExecBlock *Root() const { return m_pRootBlock; }
    ExecBlock *Background() const { return m_pBackgroundBlock; }
    ExecBlock *Current() const { return m_pBuildBlock; }

private:
    int AllocExecNode(int kind, const QString &text, model::TreeItem item, Executor executor);

    QString m_section;
    // Every top-level block opened since the last Take: a block replaced by a later one stays
    // here, as blocks opened inside it may still be closed back into it.
    std::vector<std::unique_ptr<ExecBlock>> m_topBlocks;
    ExecBlock *m_pRootBlock = nullptr;
    ExecBlock *m_pBackgroundBlock = nullptr;
    ExecBlock *m_pBuildBlock = nullptr;
    // Where each open top-level block returns to when it is closed.
    std::vector<std::pair<ExecBlock *, ExecBlock *>> m_returnTo;
};

} // namespace machine
