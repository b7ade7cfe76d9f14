#include "machine/command_set.h"
#include "machine/io_state.h"
#include <QByteArray>
