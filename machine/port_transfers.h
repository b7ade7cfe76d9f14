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

// Sends the text of `value` and `format` through the machine's serial port, under the shared
// serial write lock. False when the machine holds no serial port; a failed send is shown as
// "Put Com Error:" with the system's text and counts as done.
bool PutToComPort(const QString &value, const QString &format, CMachineBase &machine);
// As PutToComPort, through the machine's TCP/IP link (no lock).
bool PutToTcp(const QString &value, const QString &format, CMachineBase &machine);

} // namespace machine
