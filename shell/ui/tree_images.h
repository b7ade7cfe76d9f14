#pragma once

#include <QIcon>
#include <QSize>

namespace shell {

// The job tree's image list: 24 images of 24 x 16 pixels, drawn by the program. An item's
// image index (CItem::GetImage) picks one: 0 and 1 the closed and open folder, 2 Mark Text,
// 3 Mark Logo, 4 Path Thru, 5 Wait Input, 6 Output, 7 Delay, 8 If, 9 Put Variable,
// 10 Matrix, 11 Get Variable, 13 Buffer, 14 Table, 15 Data File, 16 a variable, 17 the error
// image, 18 Goto, 19 Label, 20 Call, 21 Update View, 22 Say, 23 Mark 2D; 12 is empty. An
// index outside the list gives a null icon. Each call draws the image afresh: a view keeps the
// icons it shows. Needs a QGuiApplication; UI thread only.
inline constexpr int kTreeImageCount = 24;
inline constexpr QSize kTreeImageSize{24, 16};

QIcon TreeImage(int index);

} // namespace shell
