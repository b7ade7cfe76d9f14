#pragma once

#include "model/tree_item.h"
#include "platform/user_dialogs.h"

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <span>

namespace model {

// A parameter string is a list of fields numbered from 0. The writer separates them with
// commas; the reader also ends a field at a TAB or a line feed. A double quote toggles a
// protected state in which separators do not end the field, and the quotes stay part of the
// field text. A text has one field more than it has unprotected separators; an empty text has
// one empty field. Every function here is safe to call from any thread.
using ParameterString = QString;

// Fields `first` to `end` - 1 of `text` with their separators between them (`end` 0 reads the
// one field `first`), exactly as written: quotes and leading and trailing blanks included.
// Empty when the text has fewer fields than `end`, when `first` is negative or when `end` is
// neither 0 nor above `first`.
// Every call walks from the start of the text; no state is kept between calls.
QString GetField(QStringView text, int first, int end = 0);

// The number of fields of `text` as GetField reads them: one more than its unprotected
// separators.
int CountFields(QStringView text);

// The fields joined by commas. A field holding a comma, TAB or line feed outside its own quoted
// stretches gets an opening double quote; a field that would leave a quoted stretch open gets a
// closing one. So every field reads back with GetField as one field, with at most the one
// added quote at each end, unless its own quotes leave separators both inside and outside
// quoted stretches: no quoting can keep such a field whole; it gets an opening quote unless it
// starts with one, and a closing one as above.
QString JoinFields(std::span<const QStringView> fields);
QString JoinFields(std::initializer_list<QStringView> fields);

// Replaces field `n` of `text` by `newText`, quoted as JoinFields quotes a field. The field
// starts after the n-th comma outside double quotes and ends at the next ',' or ';' outside
// them, so a ';' keeps what follows it. A text with fewer fields is left unchanged (an empty
// text has one field, which becomes `newText`), as is any text for a negative `n`. The text
// grows as needed: nothing is cut.
void ReplaceField(QString &text, int n, QStringView newText);

// Field `n` of `text` with its parts expanded, in order: '@NAME' appends the variable's value
// (a value starting with a double quote only up to its next one, without the quotes; nothing
// for a variable that does not exist, which is not created: tree texts are made this way), '%NAME'
// and an '@' without a name append nothing, a quoted literal appends its text without the
// quotes, and any other character starts a literal that runs to the end of the field. A '+'
// after a part is passed over. The expansion holds at most 256 characters; anything beyond is
// not appended.
QString ExpandField(QStringView text, int n);

// The entry of the variable that field `n` names as '@NAME' (made when missing). An empty
// field gives a null handle and leaves `error` alone; when no variable can be had `error` is
// set to 1; any other field (an '@' without a name too) adds a message to `messages`, sets
// `error` to 1 and gives a null handle. `error` is never cleared.
TreeItem GetVarField(QStringView text, int n, int &error, platform::UserMessages &messages);

// A letter field's value: its first character, or a null character when the field is empty.
QChar FirstLetter(QStringView field);

// True when the text starts with '@'.
bool IsVariableRef(QStringView text);

// True for the characters of variable and function names: '.', '0'-'9', 'A'-'Z', '_', 'a'-'z'.
bool IsNameChar(QChar c);

// The longest name that a reference may carry.
inline constexpr qsizetype kMaxNameLength = 32;

// Skips TAB, blank and ':' characters, then copies up to 32 name characters into `name`.
// Returns the index in `text` after the last character copied.
qsizetype ReadName(QString &name, QStringView text);

} // namespace model
