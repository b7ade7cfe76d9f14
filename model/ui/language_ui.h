#pragma once

#include "model/language.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace model {

// Relabels a dialog from the language table: a control whose `kavelId` is 2062..2400 gets
// the text of (id - 2000), one with id 1..6 gets GetString(id); every other control (the
// No button 7 included) keeps its own text. The caption becomes GetString(templateId - 2000).
void TranslateDialog(const CLanguage &language, QWidget *dialog, int templateId);

// Relabels a menu from the language table, item by item: command ids (`kavelId`) 1901..1909
// get the loaded language names (items without a name are removed), 2000..4399 the text of
// (id - 2000) or that number; each submenu adds 1 to `*popupCounter`, takes the text of the
// counter, and is relabelled in turn. The main menu starts at 0, the tree's menu at 49.
void TranslateMenu(const CLanguage &language, QMenuBar *menu, int *popupCounter);
void TranslateMenu(const CLanguage &language, QMenu *menu, int *popupCounter);

} // namespace model
