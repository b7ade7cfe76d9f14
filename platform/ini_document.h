#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The text of one INI file, indexed once for lookups, with the profile rules of the
// platform the configuration files come from:
// - a line is read without the blanks around it; lines starting with ';' are comments;
// - "[name]" starts a section (the name runs to the first ']', or to the end of the line);
// - "key=value" inside a section is a key; the name and the value lose the blanks around
//   them and a value enclosed in one pair of double quotes loses them; other lines, and
//   everything before the first section, are kept but never read;
// - names compare without regard to case; the first section of a name is the section
//   (later ones of the same name are kept but never read) and its first key of a name wins.
// Edits return the whole new text: the edited line changes, every other byte stays.
class IniDocument {
public:
    explicit IniDocument(QString text);

    const QString &text() const { return m_text; }

    // The value of `key` in `section`; nothing when either is missing.
    std::optional<QString> value(QStringView section, QStringView key) const;
    // Every section name once (the first spelling), in file order.
    QStringList sectionNames() const;
    // Every key name of `section` once (the first spelling), in file order.
    QStringList keyNames(QStringView section) const;

    // Sets the value of the first key of that name in the section, keeping the text up to the
    // key name; a missing key is added after the section's last key line, a missing section
    // at the end of the text. New lines end like the text's first line.
    QString withValue(QStringView section, QStringView key, QStringView value) const;
    // Removes every line of `key` in the section.
    QString withoutKey(QStringView section, QStringView key) const;
    // Removes every section of that name with all its lines.
    QString withoutSection(QStringView section) const;

private:
    // One line: its text runs from `start` to `end`; the next line starts at `next`.
    // Offsets are 32-bit: a text of 2^31 characters or more reads as empty.
    struct Line {
        std::int32_t start;
        std::int32_t end;
        std::int32_t next;
    };
    struct Section {
        Line header;
        std::int32_t firstKey; // index range in m_keys
        std::int32_t keyEnd;
        std::int32_t end;      // where the next section's header starts, or the end of the text
    };

    QStringView content(const Line &line) const;
    QStringView sectionName(const Section &section) const;
    QStringView keyName(const Line &line) const;
    const Section *findSection(QStringView name) const;
    const Line *findKey(const Section &section, QStringView name) const;
    QString lineEnd() const;

    QString m_text;
    std::vector<Section> m_sections;
    std::vector<Line> m_keys;
};

} // namespace platform
