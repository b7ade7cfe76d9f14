#include <QDialog>
#include "model/fields.h"
