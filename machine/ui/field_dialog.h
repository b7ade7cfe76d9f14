#pragma once

#include "machine/field_values.h"
#include "machine/setup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace machine {

// "Field": a machine's name, Disabled flag, configurations, offsets and HPGL scale. Choosing
// another XY configuration shows that configuration's HpglScale from the configuration file.
// The caller copies the values in and, after OK, out. UI thread.
class CFieldDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2123;

    // `combos` are the configuration names the four combo boxes offer (CSetup::FillConfigCombos);
    // `iniPath` the configuration file the HpglScale values are read from.
    CFieldDlg(const FieldValues &values, const ConfigComboEntries &combos, QString iniPath,
              QWidget *parent = nullptr);

    // The values as the controls hold them (the configurations as their combo texts).
    FieldValues Values() const;

    QComboBox *XyCombo() const { return m_xy; }
    QLineEdit *HpglScaleEdit() const { return m_hpgl; }

    // OK takes the values only when the machine can take them (CheckFieldValues); else it
    // says why and puts the focus on the entry.
    void accept() override;

private:
    QString m_strIniPath;
    QCheckBox *m_disabled;
    QLineEdit *m_name;
    QComboBox *m_xy;
    QComboBox *m_stylus;
    QComboBox *m_z;
    QComboBox *m_w;
    QLineEdit *m_offsetX;
    QLineEdit *m_offsetY;
    QLineEdit *m_offsetZ;
    QLineEdit *m_offsetW;
    QLineEdit *m_hpgl;
};

} // namespace machine
