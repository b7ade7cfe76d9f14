#include "model/fields.h"
#include "geometry/shape_file.h"
