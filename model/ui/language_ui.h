#pragma once

#include "model/language.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace model {

// The property that gives a control, a menu item or a dialog the language text of that id in
// place of the one its control id, command id or template id names: where one id serves two
// places that need different words, one of them carries its own text id.
inline constexpr char kTextIdProperty[] = "kavelTextId";

// Relabels a dialog from the language table: a control whose `kavelId` is 2062..2400 gets
// the text of (id - 2000), one with id 1..6 gets GetString(id); every other control (the
// No button 7 included) keeps its own text. The caption becomes GetString(templateId - 2000).
// A control or dialog with a `kavelTextId` takes GetString of that id instead.
void TranslateDialog(const CLanguage &language, QWidget *dialog, int templateId);

// Relabels a menu from the language table, item by item: command ids (`kavelId`) 1901..1909
// get the loaded language names (items without a name are removed), 2000..4399 the text of
// (id - 2000) or that number; each submenu adds 1 to `*popupCounter`, takes the text of the
// counter, and is relabelled in turn. The main menu starts at 0, the tree's menu at 49. An
// item with a `kavelTextId` takes the text of that id (or the number) instead.
void TranslateMenu(const CLanguage &language, QMenuBar *menu, int *popupCounter);
void TranslateMenu(const CLanguage &language, QMenu *menu, int *popupCounter);

// The text of a standard button in the loaded language (g_language), by the answer it
// gives (platform::IDOK to IDNO): OK, Cancel, Abort, Ignore and Yes as GetString of the answer
// gives them, Retry and No their own texts (GetString(7) names Yes). Empty when the table has
// no text for it, so that a box shown before a language is loaded keeps the toolkit's words.
QString ButtonText(int answer);

} // namespace model
