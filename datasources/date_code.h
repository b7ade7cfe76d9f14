#pragma once

#include "platform/user_dialogs.h"

#include <QString>
#include <QStringView>

#include <ctime>

namespace datasources {

// A date-code result holds at most this many characters.
inline constexpr int kMaxDateCode = 255;

// Expands a date-code format (runs of D W M Y J H S A U V Z in either case, '@' before a
// literal) for the local time now. Returns 0, or -1 with "Unable to get local time" added to
// `messages` when the local time is not available (the output is then left as it was).
int FormatDateCode(QString &output, QStringView format, platform::UserMessages &messages);

// The same expansion for a given calendar time (its year, month, day, hour, minute, second,
// day of the week and day of the year are used).
QString FormatDateCode(QStringView format, const std::tm &time);

} // namespace datasources
