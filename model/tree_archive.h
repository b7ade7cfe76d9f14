#pragma once

#include "model/tree_item.h"

#include <cstdint>

namespace model {

class ArchiveReader;
class ArchiveWriter;
class CKavelTree;

// The parameter string of the Root that a document without one gets.
inline constexpr char16_t kDefaultRootText[] = u"Root,S,,0,0.00";

// Writes the node records of the list starting at `first` in pre-order: each entry's type
// code and parameter string, the records of a container's children after it, and the end
// record {0, ""} after the list. Returns the number of records written.
unsigned WriteTree(const CKavelTree &tree, TreeItem first, ArchiveWriter &archive);

// Reads `count` node records and rebuilds them through the tree's factory, which turns the
// flat sequence back into the tree. The tree always ends with a Root. False when the bytes
// ran out before the last record or a container would nest deeper than the tree takes (the
// records read so far stay in the tree).
bool SerializeTree(CKavelTree &tree, ArchiveReader &archive, std::uint32_t count);

} // namespace model
