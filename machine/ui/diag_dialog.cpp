/*
 * Lays out the Diagnostic dialog as two grids of indicators, outputs and inputs, each in columns
 * of eight, and drives everything through one IoDiagnostic session. Start runs once at
 * construction, Refresh runs on the button, ToggleOutput runs on an output click, and Finish runs
 * when the dialog is done. Every I/O word, whether returned by the session or passed to
 * OnIoUpdate, reaches the indicators through showIo, bit n of a word to indicator n.
 */
#include "machine/ui/diag_dialog.h"

#include "model/language.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace machine {

namespace {

// "0x<port><mask>" of bit `bit` on I/O port `port`.
QString PortBitText(int port, int bit)
{
    // The port goes in as a decimal number and the mask as two zero-padded hex digits: port 2, bit
    // 3 gives "0x208", and bit 7 gives "0x280".
    return QStringLiteral("0x%1%2").arg(port).arg(1 << bit, 2, 16, QLatin1Char('0'));
}

QString OutputText(int n)
{
    // Only the first eight outputs have axis names, in step and direction pairs.
    static const char *const kAxisBits[] = {"X step", "X dir", "Y step", "Y dir",
                                            "Z step", "Z dir", "W step", "W dir"};
    if (n < 8)
        return QString::fromLatin1(kAxisBits[n]);
    // Outputs take even ports and inputs odd ones: output 13 gives port 2, bit 5, "0x220", and
    // input 13 gives "0x320".
    return PortBitText(2 * (n / 8), n % 8);
}

QString InputText(int n)
{
    return PortBitText(2 * (n / 8) + 1, n % 8);
}

void ShowState(CDiagIndicator &indicator, bool on)
{
    if (indicator.isChecked() != on)
        indicator.setChecked(on);
}

} // namespace

CDiagIndicator::CDiagIndicator(const QString &text, QWidget *parent) : QRadioButton(text, parent)
{
    // Radio buttons sharing a parent are exclusive by default; without this, checking one
    // indicator would clear the others in its box.
    setAutoExclusive(false);
}

CDiag::CDiag(CMachineBase &machine, QWidget *parent)
    : QDialog(parent), m_session(machine), m_refresh(new QPushButton(QStringLiteral("Refresh"), this))
{
    setWindowTitle(QStringLiteral("Diagnostic"));
    auto *outputBox = new QGroupBox(QStringLiteral("Output"), this);
    outputBox->setProperty(platform::kIdProperty, 2117);
    auto *inputBox = new QGroupBox(QStringLiteral("Input"), this);
    inputBox->setProperty(platform::kIdProperty, 2118);
    auto *outputGrid = new QGridLayout(outputBox);
    auto *inputGrid = new QGridLayout(inputBox);
    for (int n = 0; n < kDiagnosticBits; ++n) {
        auto *output = new CDiagIndicator(OutputText(n), outputBox);
        output->setProperty(platform::kIdProperty, kFirstOutputId + n);
        // Bit n goes to row n % 8, column n / 8, so bit 13 sits in row 5 of the second column.
        outputGrid->addWidget(output, n % 8, n / 8);
        // Only outputs react to clicks; an input click changes nothing, because nextCheckState
        // does nothing.
        connect(output, &QAbstractButton::clicked, this, [this, n] { onOutputClicked(n); });
        m_outputs[std::size_t(n)] = output;
        auto *input = new CDiagIndicator(InputText(n), inputBox);
        input->setProperty(platform::kIdProperty, kFirstInputId + n);
        inputGrid->addWidget(input, n % 8, n / 8);
        m_inputs[std::size_t(n)] = input;
    }
    m_refresh->setProperty(platform::kIdProperty, kRefreshId);
    // A failed refresh gives an empty record, and showIo then leaves the indicators as they were.
    connect(m_refresh, &QPushButton::clicked, this, [this] { showIo(m_session.Refresh()); });

    auto *boxes = new QHBoxLayout;
    boxes->addWidget(outputBox);
    boxes->addWidget(inputBox);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(m_refresh, 0, Qt::AlignRight);

    showIo(m_session.Start());
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

CDiag::~CDiag() = default;

void CDiag::OnIoUpdate(std::uint32_t outputs, std::uint32_t inputs)
{
    showIo(IoRecord{outputs, inputs});
}

void CDiag::showIo(const std::optional<IoRecord> &io)
{
    // With no record, the last shown state stays on screen.
    if (!io)
        return;
    for (int n = 0; n < kDiagnosticBits; ++n) {
        ShowState(*m_outputs[std::size_t(n)], (io->outputs >> n) & 1);
        ShowState(*m_inputs[std::size_t(n)], (io->inputs >> n) & 1);
    }
}

// Since nextCheckState does nothing, the click itself does not flip the indicator, so it is
// flipped here. The session gets the state that was shown before the click.
void CDiag::onOutputClicked(int n)
{
    // The indicator shows the opposite at once; the next I/O update corrects it.
    CDiagIndicator &indicator = *m_outputs[std::size_t(n)];
    const bool shown = indicator.isChecked();
    indicator.setChecked(!shown);
    m_session.ToggleOutput(n, shown);
}

void CDiag::done(int result)
{
    // Every way of closing, OK, Cancel or Escape, passes through done, so the session is always
    // finished before the dialog ends.
    m_session.Finish();
    QDialog::done(result);
}

} // namespace machine
