#pragma once

#include "model/fixed16.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace model {

// The parameter fields of the four graphic nodes, and the rules for reading and rewriting them.
// Plain functions of their arguments; any thread.

// Mark Text.
enum MarkTextField {
    TEXT_FIELD_FONT = 0,
    TEXT_FIELD_TEXT = 1,
    TEXT_FIELD_HEIGHT = 2,
    TEXT_FIELD_ASPECT = 3,
    TEXT_FIELD_X = 4,
    TEXT_FIELD_Y = 5,
    TEXT_FIELD_W = 6,
    TEXT_FIELD_Z = 7,
    TEXT_FIELD_ROTATE = 8,
    TEXT_FIELD_RADIUS = 9,
    TEXT_FIELD_JUSTIFY = 10,
    TEXT_FIELD_SOURCE = 11,
    TEXT_FIELD_FORMAT = 12,
    TEXT_FIELD_SPACING = 13,
    TEXT_FIELD_NO_MARK = 14,
    TEXT_FIELD_COUNT = 15,
};

// Mark Logo.
enum MarkLogoField {
    LOGO_FIELD_NAME = 0,
    LOGO_FIELD_HEIGHT = 1,
    LOGO_FIELD_ASPECT = 2,
    LOGO_FIELD_X = 3,
    LOGO_FIELD_Y = 4,
    LOGO_FIELD_W = 5,
    LOGO_FIELD_Z = 6,
    LOGO_FIELD_ROTATE = 7,
    LOGO_FIELD_RADIUS = 8,
    LOGO_FIELD_NO_MARK = 9,
    LOGO_FIELD_COUNT = 10,
};

// Mark 2D (a Data Matrix symbol).
enum Mark2dField {
    MARK2D_FIELD_SIZE = 0,
    MARK2D_FIELD_ENCODING = 1,
    MARK2D_FIELD_TEXT = 2,
    MARK2D_FIELD_PITCH = 3,
    MARK2D_FIELD_DOT_SIZE = 4,
    MARK2D_FIELD_X = 5,
    MARK2D_FIELD_Y = 6,
    MARK2D_FIELD_W = 7,
    MARK2D_FIELD_Z = 8,
    MARK2D_FIELD_ROTATE = 9,
    MARK2D_FIELD_SOURCE = 10,
    MARK2D_FIELD_FORMAT = 11,
    MARK2D_FIELD_COUNT = 12,
};

// Path Thru.
enum PathThruField {
    PATH_FIELD_X = 0,
    PATH_FIELD_Y = 1,
    PATH_FIELD_W = 2,
    PATH_FIELD_Z = 3,
    PATH_FIELD_COUNT = 4,
};

// Where a graphic node keeps what the shared slots rewrite: its field count and the numbers
// of its fields (-1: the node has no such field).
struct MarkFieldLayout {
    int count;
    int x;
    int y;
    int w;
    int z;
    int rotate;
    int height;
    int aspect;
    bool positionSlots; // GetPosition and SetPosition move the node
};
inline constexpr MarkFieldLayout kMarkTextLayout{TEXT_FIELD_COUNT, TEXT_FIELD_X, TEXT_FIELD_Y, TEXT_FIELD_W,
                                                 TEXT_FIELD_Z, TEXT_FIELD_ROTATE, TEXT_FIELD_HEIGHT,
                                                 TEXT_FIELD_ASPECT, true};
inline constexpr MarkFieldLayout kMarkLogoLayout{LOGO_FIELD_COUNT, LOGO_FIELD_X, LOGO_FIELD_Y, LOGO_FIELD_W,
                                                 LOGO_FIELD_Z, LOGO_FIELD_ROTATE, LOGO_FIELD_HEIGHT,
                                                 LOGO_FIELD_ASPECT, true};
// A Data Matrix symbol scales its dot pitch with the height of its outline and has no aspect.
inline constexpr MarkFieldLayout kMark2dLayout{MARK2D_FIELD_COUNT, MARK2D_FIELD_X, MARK2D_FIELD_Y, MARK2D_FIELD_W,
                                               MARK2D_FIELD_Z, MARK2D_FIELD_ROTATE, MARK2D_FIELD_PITCH, -1, true};
inline constexpr MarkFieldLayout kPathThruLayout{PATH_FIELD_COUNT, PATH_FIELD_X, PATH_FIELD_Y, PATH_FIELD_W,
                                                 PATH_FIELD_Z, -1, -1, -1, false};

// The source letters of the data-source radio buttons, in the order the dialogs test them on
// OK; any other letter is Fixed ('F').
inline constexpr char16_t kMarkSources[] = u"ITDCPS";

// Fields 0 to `count` - 1 of `text` as written; a missing field reads empty.
QStringList ReadMarkFields(QStringView text, int count);

// The fields joined into a parameter string (JoinFields).
QString JoinMarkFields(const QStringList &fields);

// `text` with field `n` replaced and every one of its `count` fields kept: the result always has
// `count` fields (or more, when `n` lies beyond them).
QString ReplaceMarkField(QStringView text, int count, int n, const QString &value);

// The rotation field stepped by 15 degrees (-15 when `backward`), reduced modulo 360 with the
// sign of the sum kept, with one decimal.
QString StepRotation(QStringView rotation, bool backward);

// The slope of a mark rotated by `rotation` (16.16 degrees) for the Align command: the
// rotation's remainder modulo 180 (sign kept) must lie within 0.1 to 179.9 degrees.
bool RotationSlope(Fixed16 rotation, double &slope);

// The Justify text that the Align command writes for a justification (1 or more left, 0
// centre, below 0 right).
QString JustifyText(int justification);

// The lists of the dialogs' drop-down combos, in the order given to them.
QStringList JustifyItems();  // Left, Right, Index, Center, Arc, W axis, Vertical, Z Slope
QStringList SymbolSizes();   // Auto and the Data Matrix sizes
QStringList EncodingItems(); // ASCII, EDIFACT, C40, TEXT, BEST

// The items as a sorted list shows them: without regard to case.
QStringList SortedItems(QStringList items);

// What an editable sorted list shows for a field: the first of `sortedItems` that begins with
// `text`, without regard to case ("L" shows "Left"), or `text` itself when none does.
QString MatchListItem(const QStringList &sortedItems, const QString &text);

} // namespace model
