#pragma once

#include <QString>

#include <optional>

namespace model {

// A variable typed into the variable chooser as "NAME" or "NAME=VALUE".
struct NewVariableEntry {
    enum class Check {
        Ok,
        Empty,        // nothing to take: the chooser stays open without a message
        BadCharacter, // a character of the name is no name character
        TooLong,      // the name has more than 32 characters
    };
    Check check = Check::Empty;
    QString name;
    std::optional<QString> value; // after the first '='
};

// Splits and checks the typed text.
NewVariableEntry ParseNewVariableEntry(const QString &typed);

// The language text that reports a failed check, or 0 when there is nothing to report.
int NewVariableEntryMessage(NewVariableEntry::Check check);

// Takes a checked entry: the variable of that name (made when there is none), given the typed
// value when there is one. Returns the reference "@NAME", or an empty text when no variable
// can be had.
QString AcceptNewVariable(const NewVariableEntry &entry);

} // namespace model
