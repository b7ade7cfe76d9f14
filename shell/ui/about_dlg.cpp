/*
 * Builds the About box from top to bottom: the big icon beside the build string, a form of
 * mouse-selectable value labels that each carry a control id, and an OK button. The language table
 * relabels the dialog only once all of these exist.
 */
#include "shell/ui/about_dlg.h"

#include "machine/machine_base.h"
#include "model/language.h"
#include "model/ui/language_ui.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/ui/control_id.h"
#include "shell/ui/splash_wnd.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

QString DriverVersionText(std::uint32_t version)
{
    // Unpacks the four bytes highest first and pads all but the first to two digits: 0x01000A05
    // gives "1.00 Build 1005".
    return platform::Format(u"%d.%02d Build %02d%02d", int(version >> 24), int((version >> 16) & 0xFF),
                            int((version >> 8) & 0xFF), int(version & 0xFF));
}

CAboutDlg::CAboutDlg(machine::CMachineBase *machine, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("About Kavelmark"));
    MachineVersion v;
    // GetVersion fills the zeroed fields through pointers; without a machine they stay 0.
    if (machine)
        machine->GetVersion(&v.version, &v.board, &v.config, &v.unit, &v.faults);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new CBigIcon(this));
    auto *build = new QLabel(GetBuildString(), this);
    build->setObjectName(QStringLiteral("about1115"));
    top->addWidget(build, 1);
    layout->addLayout(top);

    auto *form = new QFormLayout;
    addRow(form, 1116, QStringLiteral("Driver Version"), DriverVersionText(v.version));
    // The high byte goes before the point and the low byte, padded, after it: 0x0103 shows "1.03".
    addRow(form, 1117, QStringLiteral("Board Version"),
           platform::Format(u"%d.%02d", int(v.board >> 8), int(v.board & 0xFF)));
    addRow(form, 1148, QStringLiteral("Configuration value"), QString::number(v.config));
    addRow(form, 1149, QStringLiteral("Serial Number"), QString::number(v.unit));
    addRow(form, 1151, QStringLiteral("Comm Faults"), QString::number(v.faults));
    // The cycle counter and working directory come from the process, not the machine, so they show
    // even with no machine.
    addRow(form, 1152, QStringLiteral("Cycle Counter"), QString::number(platform::CycleCounter()));
    addRow(form, 1150, QStringLiteral("Working Directory"), platform::WorkingDirectory());
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setProperty(platform::kIdProperty, 1);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Runs last, once every label and the button carry their id property, so the table sees the
    // finished dialog.
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

void CAboutDlg::addRow(QFormLayout *form, int id, const QString &label, const QString &text)
{
    // Each value label is named "about" plus its id, e.g. "about1149" for the serial number, and
    // can be selected but not edited.
    auto *value = new QLabel(text, this);
    value->setObjectName(QStringLiteral("about%1").arg(id));
    value->setProperty(platform::kIdProperty, id);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, value);
}

} // namespace shell
