#pragma once

#include <QString>
#include <QTime>

#include <memory>
#include <optional>

namespace model {

// What the '%head' function needs to know of the machine an expression is evaluated for.
class MachineIdentity {
public:
    virtual ~MachineIdentity() = default;
    virtual int MachineIndex() const = 0;
    virtual QString MachineName() const = 0;
};

// The program state that the expression functions '%feof', '%que_size', '%que_error' and
// '%time' read. The data-file, buffer and clock owners install the real services as
// platform::Service<ExprServices>; without them no data file and no buffer is open and the
// time is the system's local time.
// Implementations are called from the UI thread and from job threads at the same time.
class ExprServices {
public:
    virtual ~ExprServices() = default;
    // True when the current data file is at its end or no data file is open.
    virtual bool DataFileAtEnd() = 0;
    // The open buffer's record count and error code; nullopt without a buffer. With
    // `mayAsk` the operator is first asked for a buffer when none is open.
    virtual std::optional<int> BufferRecordCount(bool mayAsk) = 0;
    virtual std::optional<int> BufferErrorCode(bool mayAsk) = 0;
    // The local time of day; nullopt when it cannot be had.
    virtual std::optional<QTime> LocalTime() = 0;
};

// The installed services, or the defaults, held for the caller's use.
std::shared_ptr<ExprServices> CurrentExprServices();

} // namespace model
