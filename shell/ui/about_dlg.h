#pragma once

#include <QDialog>

#include <cstdint>

namespace machine {
class CMachineBase;
}

class QFormLayout;

namespace shell {

// What the About box shows of a machine.
struct MachineVersion {
    std::uint32_t version = 0;
    std::uint16_t board = 0;
    std::uint32_t config = 0;
    std::uint16_t unit = 0;
    std::uint16_t faults = 0;
};

// The driver version text: "%d.%02d Build %02d%02d" with the version's bytes from the highest
// to the lowest (bytes 4, 2, 9, 18 give "4.02 Build 0918").
QString DriverVersionText(std::uint32_t version);

// The About box: the build, the current machine's driver and board versions, configuration
// value, serial number and communication faults, the cycle counter and the working directory.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2244;
    // `machine` may be null (no current machine): its values are then 0.
    CAboutDlg(machine::CMachineBase *machine, QWidget *parent = nullptr);

private:
    void addRow(QFormLayout *form, int id, const QString &label, const QString &text);
};

} // namespace shell
