#pragma once

namespace shell {

// The job tree's width beside the preview in a splitter `total` pixels wide: `treeWidth` (the
// width saved, or the default), but never so wide that the preview keeps less than a third of
// the splitter, so that a layout saved on a larger screen still shows the preview on a smaller
// one. Never negative.
int FittedTreeWidth(int treeWidth, int total);

} // namespace shell
