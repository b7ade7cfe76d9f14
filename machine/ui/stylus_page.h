#pragma once

#include "machine/stylus_levels.h"

#include <QWidget>

#include <optional>

class QLabel;
class QSlider;

namespace machine {

// The "Stylus" property page: two trackbars (speed 1162, depth 1163) choose the levels 0..4,
// the statics 1174 and 1168 show each level + 1. Its title and labels come from the language
// table. The caller sets the levels before showing the page and takes them back after OK. UI
// thread only.
class CStylusPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2246;

    explicit CStylusPage(QWidget *parent = nullptr);

    // Sets both trackbars and the shown numbers.
    void SetLevels(const StylusLevels &levels);
    const StylusLevels &Levels() const { return m_levels; }

private:
    void takePositions();

    StylusLevels m_levels;
    QSlider *m_speed;
    QSlider *m_depth;
    QLabel *m_speedText;
    QLabel *m_depthText;
};

// The machine settings sheet: the stylus page alone, titled with language text 229, its OK and
// Cancel in the loaded language. Returns the chosen levels on OK, nothing on Cancel.
std::optional<StylusLevels> EditStylusLevels(QWidget *parent, const StylusLevels &levels);

} // namespace machine
