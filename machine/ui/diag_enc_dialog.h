#pragma once

#include "machine/encoder_diagnostic.h"

#include <QDialog>
#include <QTimer>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace machine {

// "View Encoder": the two encoder counts of one machine, polled every 200 ms, and jog buttons
// that move each axis by the step count from the targets asked for last. Polling stops at the
// first failed read; closing stops the motion. UI thread.
class CDiagEnc : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2119;
    static constexpr int kPollMs = 200;

    // `machine` must outlive the dialog.
    explicit CDiagEnc(CMachineBase &machine, QWidget *parent = nullptr);
    ~CDiagEnc() override;

    QLabel *EncoderValue(int n) const { return m_encoders[std::size_t(n)]; }
    QLineEdit *StepsEdit() const { return m_steps; }
    // The "+" or "-" button of an axis.
    QPushButton *JogButton(MotorAxis axis, bool minus) const;
    QLabel *TargetValue(MotorAxis axis) const { return m_targets[std::size_t(axis)]; }
    bool IsPolling() const { return m_timer.isActive(); }

    void done(int result) override;

private:
    void onTimer();
    void finish();

    EncoderDiagnostic m_session;
    QTimer m_timer;
    std::array<QLabel *, 2> m_encoders{};
    QLineEdit *m_steps;
    // Indexed by MotorAxis, "+" first.
    std::array<std::array<QPushButton *, 2>, 4> m_jog{};
    std::array<QLabel *, 4> m_targets{};
    bool m_bFinished = false;
};

} // namespace machine
