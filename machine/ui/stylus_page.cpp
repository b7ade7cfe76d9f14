/*
 * Implements the "Stylus" page: two sliders, each beside a label showing its level.
 * StylusLevels::FromPositions turns the slider positions into levels, and m_levels always matches
 * what the labels show. SetLevels moves the sliders with signals blocked and then reads the
 * positions once; a move by the user reads them through valueChanged. EditStylusLevels places the
 * page in a one-tab QDialog, relabels it, and returns the levels after OK.
 */
#include "machine/ui/stylus_page.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace machine {

namespace {

// The sheet's caption: language text 229 ("Speed").
constexpr int kSheetTemplateId = 2229;
// The page's own title and the labels of its trackbars. Its template id would name text 246,
// which is the label of the Aux Port dialog's port list.
constexpr int kPageTitleText = 264;
constexpr int kSpeedText = 229;
constexpr int kDepthText = 265;
// Static texts carry no control id of their own.
constexpr int kStaticId = -1;

QLabel *staticText(QWidget *parent, const QString &text, int textId)
{
    auto *label = new QLabel(text, parent);
    label->setProperty(platform::kIdProperty, kStaticId);
    // The text id property lets the language table relabel this static.
    label->setProperty(model::kTextIdProperty, textId);
    return label;
}

QSlider *levelSlider(QWidget *parent, int id)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    // The range comes from StylusLevels; a page step of 1 makes a click in the groove move one
    // level.
    slider->setRange(StylusLevels::kMinLevel, StylusLevels::kMaxLevel);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setPageStep(1);
    slider->setProperty(platform::kIdProperty, id);
    return slider;
}

QLabel *levelLabel(QWidget *parent, int id)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty(platform::kIdProperty, id);
    // The label is at least two digits wide, so the layout does not shift as the shown number
    // changes.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00")));
    return label;
}

} // namespace

CStylusPage::CStylusPage(QWidget *parent)
    : QWidget(parent),
      m_speed(levelSlider(this, 1162)),
      m_depth(levelSlider(this, 1163)),
      m_speedText(levelLabel(this, 1174)),
      m_depthText(levelLabel(this, 1168))
{
    setWindowTitle(QStringLiteral("Stylus"));
    setProperty(model::kTextIdProperty, kPageTitleText);
    auto *layout = new QGridLayout(this);
    layout->addWidget(staticText(this, QStringLiteral("Speed"), kSpeedText), 0, 0);
    layout->addWidget(m_speed, 0, 1);
    layout->addWidget(m_speedText, 0, 2);
    layout->addWidget(staticText(this, QStringLiteral("Depth"), kDepthText), 1, 0);
    layout->addWidget(m_depth, 1, 1);
    layout->addWidget(m_depthText, 1, 2);
    layout->setRowStretch(2, 1);
    model::TranslateDialog(model::g_language, this, kTemplateId);

    connect(m_speed, &QSlider::valueChanged, this, &CStylusPage::takePositions);
    connect(m_depth, &QSlider::valueChanged, this, &CStylusPage::takePositions);
    // Syncs the sliders and labels with the default m_levels before any caller sets levels.
    SetLevels(m_levels);
}

void CStylusPage::SetLevels(const StylusLevels &levels)
{
    // The requested levels go through FromPositions as slider positions would, so the sliders get
    // the values takePositions will read back.
    const StylusLevels wanted = StylusLevels::FromPositions(levels.speed, levels.depth);
    {
        // Without the blockers, the first setValue would run takePositions while the other slider
        // still held its old value; the positions are read once, after both are set.
        const QSignalBlocker speedBlock(m_speed);
        const QSignalBlocker depthBlock(m_depth);
        m_speed->setValue(wanted.speed);
        m_depth->setValue(wanted.depth);
    }
    takePositions();
}

void CStylusPage::takePositions()
{
    m_levels = StylusLevels::FromPositions(m_speed->value(), m_depth->value());
    m_speedText->setText(StylusLevelText(m_levels.speed));
    m_depthText->setText(StylusLevelText(m_levels.depth));
}

std::optional<StylusLevels> EditStylusLevels(QWidget *parent, const StylusLevels &levels)
{
    // The dialog is on the stack and owns the tabs, which own the page, so Levels is read before
    // the dialog is destroyed.
    QDialog sheet(parent);
    auto *tabs = new QTabWidget(&sheet);
    auto *page = new CStylusPage(tabs);
    page->SetLevels(levels);
    // The tab text is the page's title, read after the page's constructor has translated it.
    tabs->addTab(page, page->windowTitle());
    auto *layout = new QVBoxLayout(&sheet);
    layout->addWidget(tabs);
    layout->addWidget(model::ui::OkCancelButtons(&sheet));
    // Translation runs after the buttons exist, so OK and Cancel are relabelled too.
    model::TranslateDialog(model::g_language, &sheet, kSheetTemplateId);
    if (sheet.exec() != QDialog::Accepted)
        return std::nullopt;
    return page->Levels();
}

} // namespace machine
