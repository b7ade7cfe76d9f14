/*
 * Builds the View Encoder dialog: two encoder count labels, a steps edit, and a row per axis
 * holding its "+" and "-" buttons and its target label, all served by one EncoderDiagnostic
 * session. A single-shot timer is restarted only after a successful poll, so polls never overlap
 * and stop at the first failure. finish stops the timer and the session once, whether it is
 * reached from done or from the destructor.
 */
#include "machine/ui/diag_enc_dialog.h"

#include "model/language.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace machine {

namespace {

// The controls of one axis row: its motor axis, button caption letter and control ids.
struct AxisControls {
    MotorAxis axis;
    const char *name;
    // The "-" button takes plusId + 1, so X uses 1124 for "+" and 1125 for "-".
    int plusId;  // the "-" button follows it
    int targetId;
};

// In the dialog's order X, Y, Z, W.
constexpr AxisControls kAxes[] = {
    {AXIS_X, "X", 1124, 1132},
    {AXIS_Y, "Y", 1126, 1133},
    {AXIS_Z, "Z", 1128, 1134},
    {AXIS_W, "W", 1130, 1135},
};

// Adds a caption and an empty value label on one grid row and returns the value label, which the
// caller fills in later.
QLabel *Labelled(QGridLayout &grid, int row, const QString &text, int labelId, int valueId, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty(platform::kIdProperty, labelId);
    auto *value = new QLabel(parent);
    value->setProperty(platform::kIdProperty, valueId);
    grid.addWidget(label, row, 0);
    grid.addWidget(value, row, 1);
    return value;
}

} // namespace

CDiagEnc::CDiagEnc(CMachineBase &machine, QWidget *parent)
    : QDialog(parent), m_session(machine), m_steps(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("View Encoder"));
    auto *grid = new QGridLayout(this);
    m_encoders[0] = Labelled(*grid, 0, QStringLiteral("Encoder 1"), 2120, 1119, this);
    m_encoders[1] = Labelled(*grid, 1, QStringLiteral("Encoder 2"), 2121, 1120, this);
    auto *stepsLabel = new QLabel(QStringLiteral("Steps"), this);
    stepsLabel->setProperty(platform::kIdProperty, 2122);
    m_steps->setProperty(platform::kIdProperty, 1136);
    grid->addWidget(stepsLabel, 2, 0);
    grid->addWidget(m_steps, 2, 1);

    int row = 3;
    for (const AxisControls &a : kAxes) {
        for (int minus = 0; minus < 2; ++minus) {
            // Captions come out as "X+", "X-", "Y+" and so on.
            auto *button = new QPushButton(QString::fromLatin1(a.name) + (minus ? u'-' : u'+'), this);
            button->setProperty(platform::kIdProperty, a.plusId + minus);
            // "+" goes in column 0, "-" in column 1 and the target in column 2; X to W take rows 3
            // to 6.
            grid->addWidget(button, row, minus);
            connect(button, &QPushButton::clicked, this, [this, a, minus] {
                // The number that JogAxis returns replaces that axis's target label.
                m_targets[std::size_t(a.axis)]->setText(QString::number(m_session.JogAxis(a.axis, minus != 0)));
            });
            m_jog[std::size_t(a.axis)][std::size_t(minus)] = button;
        }
        auto *target = new QLabel(QString::number(m_session.Target(a.axis)), this);
        target->setProperty(platform::kIdProperty, a.targetId);
        grid->addWidget(target, row, 2);
        m_targets[std::size_t(a.axis)] = target;
        ++row;
    }

    // The connection comes before setText, so the session also receives the initial "1" through
    // the signal.
    connect(m_steps, &QLineEdit::textChanged, this, [this](const QString &text) { m_session.SetStepText(text); });
    m_steps->setText(QStringLiteral("1"));

    // Single-shot: the next poll is scheduled only once the current one has returned.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &CDiagEnc::onTimer);
    m_timer.start();
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

CDiagEnc::~CDiagEnc()
{
    // The session is stopped even when the dialog is destroyed without passing through done.
    finish();
}

QPushButton *CDiagEnc::JogButton(MotorAxis axis, bool minus) const
{
    return m_jog[std::size_t(axis)][minus ? 1 : 0];
}

void CDiagEnc::onTimer()
{
    const EncoderDiagnostic::Poll poll = m_session.PollOnce();
    // A poll without counts leaves the labels showing the previous numbers.
    if (poll.counts) {
        m_encoders[0]->setText(QString::number(poll.counts->encoder1));
        m_encoders[1]->setText(QString::number(poll.counts->encoder2));
    }
    // When the poll fails, the timer is not restarted, so polling ends and IsPolling turns false.
    if (poll.ok)
        m_timer.start();
}

void CDiagEnc::done(int result)
{
    finish();
    QDialog::done(result);
}

void CDiagEnc::finish()
{
    // done followed by the destructor would otherwise stop the session twice.
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_timer.stop();
    m_session.Stop();
}

} // namespace machine
