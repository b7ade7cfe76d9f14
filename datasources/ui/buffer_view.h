#pragma once

#include "datasources/current_buffer.h"
#include "model/buffer_link.h"
#include "platform/ui_bridge.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListView;

namespace datasources {
class BufferListModel;
class CBufferFile;
}

namespace datasources::ui {

// The buffer pane of the main window (template 202, "Buffer View"): the records of the open
// buffer, top first, by their first field, with Previous (restore the last record taken),
// Manual (enter a record before the top), Next (take the top record) and X (close the
// buffer). The pane is shown while a buffer is open.
//
// It is the program's buffer chooser and the document's buffer link, and it hears of the open
// buffer's changes; it is made on the UI thread, lives for as long as the program and closes
// the buffer it opened when it goes.
class CBufferView : public QWidget, public BufferChooser, public model::BufferLink {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 202;
    static constexpr int kListId = 1107;
    static constexpr int kPreviousId = 2090;
    static constexpr int kManualId = 2091;
    static constexpr int kNextId = 2092;
    static constexpr int kCloseId = 1108;

    // Asks for the path of a buffer file, starting in `folder`; nothing when cancelled.
    using PathQuestion = std::function<std::optional<QString>(QWidget *parent, const QString &folder)>;

    explicit CBufferView(QWidget *parent = nullptr);
    ~CBufferView() override;

    // The question ChooseBuffer asks; by default a file dialog for "Buffer Files (*.bfr)" that
    // also takes the name of a file that does not exist yet (which becomes a new buffer).
    void SetPathQuestion(PathQuestion question);

    // Asks for a buffer file in the table folder and opens it; the opened buffer or nullptr.
    std::shared_ptr<CBufferFile> Choose();
    // The open buffer, else the one the operator chooses.
    std::shared_ptr<CBufferFile> GetOrChooseBuffer();
    // Hides the pane and closes the buffer.
    void CloseBuffer();
    // Lists the open buffer's records, asking for a buffer when none is open; false when there
    // is still none.
    bool FillList();

    // BufferChooser: asks on the UI thread, also when a job thread needs a buffer (that thread
    // waits for the answer, or stops waiting when its machine closes).
    void ChooseBuffer() override;
    // BufferLink
    bool IsBufferOpen() const override;
    QString BufferPath() const override;
    void OpenBuffer(const QString &path) override;

signals:
    // The buffer's records changed by a button of the pane: the document's views redraw.
    void recordsChanged();

private:
    void move(int n);
    void enterRecord();

    BufferListModel *m_model;
    QListView *m_list;
    PathQuestion m_askPath;
    platform::UiBridge m_bridge;
};

} // namespace datasources::ui
