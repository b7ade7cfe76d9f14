#pragma once

#include "platform/user_dialogs.h"

#include <QString>
#include <QStringList>

#include <array>
#include <shared_mutex>

namespace model {

// The operator-visible texts by id, loaded from one language column of language.txt in the
// working directory. Texts are read from any thread; loading happens on the UI thread.
class CLanguage {
public:
    static constexpr int kTextCount = 2400;

    // Loads the column named `language` (compared without regard to the case of A-Z).
    // A missing file is reported in `messages` and keeps the texts (TRUE); a language the
    // header does not name is reported there and stops the load (FALSE).
    bool Load(const QString &language, platform::UserMessages &messages);

    // Ids 1, 2, 3, 5 and 6 (the standard buttons) give the texts of 257 to 261; an id outside
    // 1..2399 gives "InvalidStrID"; an id without text gives its own number.
    QString GetString(int id) const;

    // The text stored for `id` as the file gave it (entry 0: the loaded language's name);
    // empty when there is none or the id is outside 0..2399.
    QString Text(int id) const;

    // The language names of every header line read so far, in order.
    QStringList Languages() const;

    // The whole table as a value, and putting such a value back: a caller that loads texts
    // for a while (a test) restores the table it found.
    struct Table {
        std::array<QString, kTextCount> text;
        QStringList languages;
    };
    Table Snapshot() const;
    void Restore(Table table);

private:
    void loadText(const QString &text, const QString &language, bool &found);

    mutable std::shared_mutex m_mutex;
    std::array<QString, kTextCount> m_text;
    QStringList m_languages;
};

extern CLanguage g_language;

} // namespace model
