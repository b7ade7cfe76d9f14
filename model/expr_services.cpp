/*
 * Supplies the expression functions with program state: CurrentExprServices returns the service
 * installed as platform::Service<ExprServices>, or else one shared default that reports no data
 * file or buffer and reads the system clock.
 */
#include "model/expr_services.h"

#include "platform/service.h"

namespace model {

namespace {

// Nothing open, and the system clock.
class DefaultExprServices : public ExprServices {
public:
    bool DataFileAtEnd() override { return true; }
    std::optional<int> BufferRecordCount(bool) override { return std::nullopt; }
    std::optional<int> BufferErrorCode(bool) override { return std::nullopt; }
    std::optional<QTime> LocalTime() override
    {
        const QTime now = QTime::currentTime();
        return now.isValid() ? std::optional<QTime>(now) : std::nullopt;
    }
};

} // namespace

std::shared_ptr<ExprServices> CurrentExprServices()
{
    if (std::shared_ptr<ExprServices> services = platform::Service<ExprServices>::Get())
        return services;
    // Built once, on the first call made without an installed service.
    static const auto defaults = std::make_shared<DefaultExprServices>();
    return defaults;
}

} // namespace model
