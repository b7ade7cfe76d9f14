#include "model/expr_services.h"

#include <atomic>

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

DefaultExprServices g_defaults;
std::atomic<ExprServices *> g_services{nullptr};

} // namespace

void InstallExprServices(ExprServices *services)
{
    g_services.store(services);
}

ExprServices &CurrentExprServices()
{
    ExprServices *services = g_services.load();
    return services ? *services : g_defaults;
}

ScopedExprServices::ScopedExprServices(ExprServices *services)
    : m_previous(g_services.exchange(services))
{
}

ScopedExprServices::~ScopedExprServices()
{
    g_services.store(m_previous);
}

} // namespace model
