/*
 * Turns text typed into the variable chooser into a checked name and an optional value. It maps a
 * failed check to its language text, and accepts a passing entry by finding or creating the
 * variable, setting the value and returning its reference.
 */
#include "model/variable_entry.h"

#include "model/fields.h"
#include "model/variable_lookup.h"
#include "model/variables.h"

#include <algorithm>

namespace model {

namespace {

// Language texts of the variable chooser.
constexpr int kTextBadNameCharacter = 325;
constexpr int kTextNameTooLong = 326;

} // namespace

NewVariableEntry ParseNewVariableEntry(const QString &typed)
{
    NewVariableEntry entry;
    // Only the first '=' splits: "A=b=c" gives name "A" and value "b=c", and "A=" gives an empty
    // value rather than none.
    const qsizetype equals = typed.indexOf(u'=');
    entry.name = equals < 0 ? typed : typed.left(equals);
    if (equals >= 0)
        entry.value = typed.mid(equals + 1);
    // Characters are checked before length, so a 40-character name holding a bad character reports
    // BadCharacter, not TooLong.
    if (entry.name.isEmpty())
        entry.check = NewVariableEntry::Check::Empty;
    else if (!std::all_of(entry.name.cbegin(), entry.name.cend(), IsNameChar))
        entry.check = NewVariableEntry::Check::BadCharacter;
    else if (entry.name.size() > kMaxNameLength)
        entry.check = NewVariableEntry::Check::TooLong;
    else
        entry.check = NewVariableEntry::Check::Ok;
    return entry;
}

int NewVariableEntryMessage(NewVariableEntry::Check check)
{
    switch (check) {
    case NewVariableEntry::Check::BadCharacter: return kTextBadNameCharacter;
    case NewVariableEntry::Check::TooLong: return kTextNameTooLong;
    default: return 0;
    }
}

QString AcceptNewVariable(const NewVariableEntry &entry)
{
    // An entry that failed its check never reaches FindVariable, so it never creates a variable.
    if (entry.check != NewVariableEntry::Check::Ok)
        return {};
    const TreeItem variable = FindVariable(entry.name);
    if (variable.IsNull())
        return {};
    if (entry.value)
        SetVariableValue(variable, *entry.value);
    return u'@' + entry.name;
}

} // namespace model
