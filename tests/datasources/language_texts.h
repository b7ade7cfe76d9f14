#pragma once

#include <QString>

namespace testing_support {

// Loads the English texts of the project's language file into the program's language table
// (once per test program), so that messages are checked as the operator reads them.
void LoadProjectLanguage();

// A language text as shown.
QString Text(int id);

} // namespace testing_support
