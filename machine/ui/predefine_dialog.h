#pragma once

#include "machine/predefined_io.h"

#include <QDialog>

#include <array>
#include <optional>

class QLineEdit;

namespace machine {

// "Predefined I/O": the ten I/O assignments of a machine, each shown as "0x%X" text. OK reads
// every edit back (a text that is no I/O number is reported and keeps the dialog open);
// Cancel keeps the numbers it was given. UI thread only.
class CPredefineDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2185;

    explicit CPredefineDlg(const PredefinedIo &values, QWidget *parent = nullptr);

    // The numbers given, or after OK the numbers read from the edits.
    const PredefinedIo &Values() const { return m_values; }

    void accept() override;

private:
    PredefinedIo m_values;
    std::array<QLineEdit *, kPredefinedIoCount> m_edits{};
};

// Shows the dialog modally with `values`: the numbers read back after OK, nothing after Cancel.
std::optional<PredefinedIo> EditPredefinedIo(QWidget *parent, const PredefinedIo &values);

} // namespace machine
