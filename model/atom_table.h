#pragma once

#include <QString>

#include <cstdint>

namespace model {

// Short numbers for names, shared by the whole process: the same name (compared without regard
// to case) always gives the same atom while anyone holds it. Every function is safe to call
// from any thread.
using Atom = std::uint16_t;

// The atom of `name`, counting one more holder; 0 for an empty name, a name longer than 255
// characters, or when all 16384 atoms are in use.
Atom AddAtom(const QString &name);
// Counts one holder less; the atom is freed when none is left.
void DeleteAtom(Atom atom);
// The name as it was first added; empty for an atom not in use.
QString GetAtomName(Atom atom);

} // namespace model
