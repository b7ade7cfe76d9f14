#pragma once

#include "tests/support/scoped_language.h"

#include <QString>

namespace testing_support {

// The English texts of the project's language file in the program's language table while the
// object lives, so that messages are checked as the operator reads them.
class ProjectLanguage : public ScopedLanguage {
public:
    ProjectLanguage();
};

// A language text as shown.
QString Text(int id);

} // namespace testing_support
