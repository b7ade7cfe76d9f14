#include <QString>
#include <QDialog>
