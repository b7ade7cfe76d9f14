/*
 * Relabels dialogs, menus and standard buttons from a CLanguage table. Each control or action is
 * found by its kavelId property and mapped to a text id, either its own kavelTextId or one derived
 * by subtracting 2000 from the id; controls without a kavelId are left alone. Menus recurse
 * through their submenus, sharing one counter that numbers each popup in visiting order.
 */
#include "model/ui/language_ui.h"

#include "platform/ui/control_id.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace model {

namespace {

constexpr int kFirstLanguageItem = 1901;
constexpr int kLastLanguageItem = 1909;
constexpr int kNoText = 262;
constexpr int kRetryText = 263;

QString textOrNumber(const CLanguage &language, int id)
{
    const QString text = language.Text(id);
    // A missing text shows the id itself, e.g. 105, so an untranslated item stays visible and
    // traceable.
    return text.isEmpty() ? QString::number(id) : text;
}

void setControlText(QWidget *control, const QString &text)
{
    // The texts come from the language file: shown as written, never as markup.
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setTextFormat(Qt::PlainText);
    // The first property found wins: a button takes text, a group box, which has no text property,
    // takes title; a control with neither keeps what it shows.
    for (const char *name : {"text", "title"}) {
        if (control->metaObject()->indexOfProperty(name) >= 0) {
            control->setProperty(name, text);
            return;
        }
    }
}

// The text id the object carries in place of the one its id names; 0 when none.
int ownTextId(const QObject *object)
{
    return object->property(kTextIdProperty).toInt();
}

void translateActions(const CLanguage &language, QWidget *menu, int *popupCounter)
{
    const QStringList names = language.Languages();
    for (QAction *action : menu->actions()) {
        if (QMenu *submenu = action->menu()) {
            // The counter is raised before use and shared by the recursion, so popups are numbered
            // depth-first: a first submenu gets 1, its own first submenu 2, the next top-level
            // submenu 3.
            ++*popupCounter;
            action->setText(textOrNumber(language, *popupCounter));
            translateActions(language, submenu, popupCounter);
            continue;
        }
        bool hasId = false;
        const int id = action->property(platform::kIdProperty).toInt(&hasId);
        if (!hasId)
            continue;
        if (id >= kFirstLanguageItem && id <= kLastLanguageItem) {
            // E.g. id 1903 gives k = 2, the third name; with only two languages loaded that item
            // is removed and deleted.
            const int k = id - kFirstLanguageItem;
            if (k < names.size()) {
                action->setText(names[k]);
            } else {
                menu->removeAction(action);
                delete action;
            }
        } else if (const int own = ownTextId(action); own != 0) {
            action->setText(textOrNumber(language, own));
        } else if (id >= 2000 && id <= 4399) {
            // E.g. command 2105 takes text 105; ids outside every range keep their own text.
            action->setText(textOrNumber(language, id - 2000));
        }
    }
}

} // namespace

void TranslateDialog(const CLanguage &language, QWidget *dialog, int templateId)
{
    for (QWidget *control : dialog->findChildren<QWidget *>()) {
        bool hasId = false;
        const int id = control->property(platform::kIdProperty).toInt(&hasId);
        if (!hasId)
            continue;
        if (const int own = ownTextId(control); own != 0)
            setControlText(control, language.GetString(own));
        else if (id >= 2062 && id <= 2400)
            setControlText(control, language.GetString(id - 2000));
        else if (id >= 1 && id <= 6)
            setControlText(control, language.GetString(id));
    }
    const int ownCaption = ownTextId(dialog);
    dialog->setWindowTitle(language.GetString(ownCaption != 0 ? ownCaption : templateId - 2000));
}

QString ButtonText(int answer)
{
    const CLanguage &language = g_language;
    switch (answer) {
    case platform::IDOK: return language.Text(257);
    case platform::IDCANCEL: return language.Text(258);
    case platform::IDABORT: return language.Text(259);
    case platform::IDRETRY: return language.Text(kRetryText);
    case platform::IDIGNORE: return language.Text(260);
    case platform::IDYES: return language.Text(261);
    case platform::IDNO: return language.Text(kNoText);
    default: return {};
    }
}

void TranslateMenu(const CLanguage &language, QMenuBar *menu, int *popupCounter)
{
    translateActions(language, menu, popupCounter);
}

void TranslateMenu(const CLanguage &language, QMenu *menu, int *popupCounter)
{
    translateActions(language, menu, popupCounter);
}

} // namespace model
