#pragma once

#include "geometry/font_download.h"
#include "platform/ui_bridge.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QLabel;
class QProgressBar;

namespace machine {

// "Sending...": a modeless window without owner that shows a text (static 1004) and a bar
// (1040, 0 to 100). It is not relabelled. UI thread only.
class CProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2196;

    explicit CProgress(const QString &text, QWidget *parent = nullptr);

    // Moves the bar; a value outside 0..100 is kept within it.
    void SetPos(int percent);
    int Pos() const;
    QString Text() const;

private:
    QLabel *m_text;
    QProgressBar *m_bar;
};

// The progress window of a download, driven from any thread. Each call hands its values to
// the UI thread through `bridge` (at once when called there), where a CProgress is opened,
// moved and closed; the caller never waits for the UI thread. The window closes when Close is
// called, when this object goes away, and as soon as the worker stop token of the thread
// that made it is triggered (its machine closes): after that nothing opens it again.
// `bridge` must outlive this object.
class ProgressWindow final : public geometry::DownloadProgress {
public:
    explicit ProgressWindow(platform::UiBridge &bridge);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    void Open(const QString &text) override;
    void SetPos(int percent) override;
    void Close() override;

private:
    struct Shown;
    void onUiThread(std::function<void(Shown &)> call);

    platform::UiBridge &m_bridge;
    std::shared_ptr<Shown> m_shown; // touched on the UI thread only
    std::optional<std::stop_callback<std::function<void()>>> m_closeOnStop;
};

} // namespace machine
