/*
 * Keeps a process-wide table of names and 16-bit numbers from 0xC000 up, with a holder count per
 * atom, under one mutex. AddAtom looks up the case-folded key and counts one more holder on a hit;
 * otherwise it takes the next free number. DeleteAtom removes both map entries once the count
 * reaches zero.
 */
#include "model/atom_table.h"

#include <QHash>

#include <mutex>

namespace model {

namespace {

constexpr Atom kFirstAtom = 0xC000;
constexpr qsizetype kMaxAtomName = 255;

struct AtomEntry {
    QString name;
    int holders = 0;
};

struct AtomTable {
    std::mutex mutex;
    QHash<Atom, AtomEntry> byAtom;
    QHash<QString, Atom> byKey; // the name folded to one case
    Atom next = kFirstAtom;
};

AtomTable &table()
{
    static AtomTable instance;
    return instance;
}

} // namespace

Atom AddAtom(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxAtomName)
        return 0;
    AtomTable &t = table();
    const std::lock_guard lock(t.mutex);
    // Only the key is folded; the entry keeps the name as given, so adding "Foo" and then "FOO"
    // yields one atom whose name is "Foo".
    const QString key = name.toCaseFolded();
    if (const auto it = t.byKey.constFind(key); it != t.byKey.cend()) {
        ++t.byAtom[*it].holders;
        return *it;
    }
    // The next free number, wrapping round within the string-atom range.
    for (int tries = 0; tries <= 0xFFFF - kFirstAtom; ++tries) {
        const Atom atom = t.next;
        t.next = t.next == 0xFFFF ? kFirstAtom : Atom(t.next + 1);
        if (!t.byAtom.contains(atom)) {
            t.byAtom.insert(atom, AtomEntry{name, 1});
            t.byKey.insert(key, atom);
            return atom;
        }
    }
    return 0;
}

void DeleteAtom(Atom atom)
{
    AtomTable &t = table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.byAtom.find(atom);
    if (it == t.byAtom.end())
        return;
    if (--it->holders == 0) {
        // Folding the stored name rebuilds the same key AddAtom inserted.
        t.byKey.remove(it->name.toCaseFolded());
        t.byAtom.erase(it);
    }
}

QString GetAtomName(Atom atom)
{
    AtomTable &t = table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.byAtom.constFind(atom);
    return it == t.byAtom.cend() ? QString() : it->name;
}

} // namespace model
