#include "geometry/shape_file.h"
#include "datasources/ui/dialog.h"
#include "sim/norq3_device.h"
