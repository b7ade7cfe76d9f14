#pragma once

#include <QString>

#include <optional>

namespace machine {

class CMachineBase;

// Gets and puts of the job threads through a machine's serial port and TCP/IP link, with the
// transfer formats of datasources/transfer_format.h. Reads wait for their characters until
// the format is satisfied or the machine is aborted or closed. What the operator should be
// told (a character the format did not expect, a failed send) is shown here. Any job or
// background thread.

// A value read through the machine's serial port, under the shared serial read lock. The
// result is the remaining capacity (0: the format was satisfied); nothing when the machine
// holds no serial port.
std::optional<int> GetFromComPort(QString &value, const QString &format, CMachineBase &machine);
// As GetFromComPort, through the machine's TCP/IP link (no lock).
std::optional<int> GetFromTcp(QString &value, const QString &format, CMachineBase &machine);

// A value for source letter `source`: 'C' reads the serial port, 'S' the TCP/IP link after
// posting `waiting` as the machine's status. False when the machine holds no such port (the
// operator is told) or when the machine's abort cut the read short.
bool GetFromPort(QChar source, QString &value, const QString &format, CMachineBase &machine,
                 const QString &waiting);

// Sends the text of `value` and `format` through the machine's serial port, under the shared
// serial write lock. A failed send, and a machine that holds no serial port, are shown as
// "Put Com Error:" with the system's text.
void PutToComPort(const QString &value, const QString &format, CMachineBase &machine);
// As PutToComPort, through the machine's TCP/IP link (no lock); it waits for the connection
// until the machine is aborted or closed.
void PutToTcp(const QString &value, const QString &format, CMachineBase &machine);

} // namespace machine
