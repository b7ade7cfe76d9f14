#pragma once

namespace model {

// Node type codes: one numbering for the tree, the document file, the clipboard, the text
// export and the controller download. Codes 9, 18 and 25 to 31 have no meaning.
enum NodeType : int {
    NODE_END = 0,         // end of a container's list of children; never an item
    NODE_ROOT = 1,
    NODE_MARK_TEXT = 2,
    NODE_MARK_LOGO = 3,
    NODE_PATH_THRU = 4,
    NODE_IF = 5,          // If, Else If and Else
    NODE_OUTPUT = 6,
    NODE_INPUT = 7,
    NODE_DELAY = 8,
    NODE_HOME = 10,       // controller-side element only
    NODE_MATRIX = 11,
    NODE_GET_VAR = 12,
    NODE_PUT_VAR = 13,
    NODE_TABLE = 14,
    NODE_BUFFER = 15,
    NODE_DATAFILE = 16,
    NODE_BACKGROUND = 17,
    NODE_GOTO = 19,
    NODE_LABEL = 20,
    NODE_CALL = 21,
    NODE_UPDATE = 22,
    NODE_SAY = 23,
    NODE_MARK_2D = 24,
    NODE_VAR_ROOT = 32,
    NODE_VAR = 33,
    NODE_TASK = 34,       // controller-side root block only
};

// The image that every kind with an image of its own shows while its error flag is set.
inline constexpr int kErrorImage = 17;

} // namespace model
