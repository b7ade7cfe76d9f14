#pragma once

#include "machine/io_diagnostic.h"

#include <QDialog>
#include <QRadioButton>

#include <array>
#include <cstdint>

class QPushButton;

namespace machine {

// An I/O indicator: shaped like a radio button, but only the program changes its state; a
// click only reports itself.
class CDiagIndicator : public QRadioButton {
    Q_OBJECT
public:
    CDiagIndicator(const QString &text, QWidget *parent);

protected:
    void nextCheckState() override {}
};

// "Diagnostic": the 24 outputs and 24 inputs of one machine, live. A click on an output
// indicator switches that output; Refresh reads the I/O again. While the dialog is open the
// controller signals every input change; the frame hands the machine's I/O updates to
// OnIoUpdate. Closing puts back the hot-input masks that were in force before. UI thread.
class CDiag : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2116;
    static constexpr int kFirstOutputId = 1026;
    static constexpr int kFirstInputId = 1050;
    static constexpr int kRefreshId = 1116;

    // Reads and shows the machine's I/O and makes every input hot. `machine` must outlive
    // the dialog.
    explicit CDiag(CMachineBase &machine, QWidget *parent = nullptr);
    ~CDiag() override;

    // Shows the machine's I/O words as its controller reported them (WM_IO_UPDATE).
    void OnIoUpdate(std::uint32_t outputs, std::uint32_t inputs);

    CDiagIndicator *OutputIndicator(int n) const { return m_outputs[std::size_t(n)]; }
    CDiagIndicator *InputIndicator(int n) const { return m_inputs[std::size_t(n)]; }
    QPushButton *RefreshButton() const { return m_refresh; }

    void done(int result) override;

private:
    void showIo(const std::optional<IoRecord> &io);
    void onOutputClicked(int n);

    IoDiagnostic m_session;
    std::array<CDiagIndicator *, kDiagnosticBits> m_outputs{};
    std::array<CDiagIndicator *, kDiagnosticBits> m_inputs{};
    QPushButton *m_refresh;
};

} // namespace machine
