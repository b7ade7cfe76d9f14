/*
 * Caps the tree at total minus a third: 900 gives 600.
 */
#include "shell/tree_width.h"

#include <algorithm>

namespace shell {

int FittedTreeWidth(int treeWidth, int total)
{
    return std::max(0, std::min(treeWidth, total - total / 3));
}

} // namespace shell
