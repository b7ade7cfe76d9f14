#include "machine/motion_record.h"
#include "platform/format.h"
