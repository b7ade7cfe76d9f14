#include "model/variables.h"

#include "model/fields.h"
#include "model/node_types.h"

namespace model {

namespace {

constexpr int kVariableImage = 16;

} // namespace

CVar::CVar(QString text) : CItem(NODE_VAR, std::move(text)) {}

bool CVar::CanEditLabel() const
{
    return true;
}

void CVar::SetLabel(const QString &label)
{
    const QString text = GetText();
    const QString value = GetField(text, 1), mode = GetField(text, 2), link = GetField(text, 3);
    SetText(JoinFields({label, value, mode, link}));
}

int CVar::GetImage(bool) const
{
    return HasError() ? kErrorImage : kVariableImage;
}

QString CVar::GetName()
{
    return Field(0);
}

QString CVar::GetKeyword()
{
    return QStringLiteral("string");
}

ContextMenuChoice CVar::UpdateContextMenu() const
{
    return {1, false};
}

bool CVar::GetPrompt(QString &label, QString &value) const
{
    const QString text = GetText();
    label = GetField(text, 0);
    value = GetField(text, 1);
    return true;
}

QString CVar::GetValue() const
{
    return Field(1);
}

void CVar::SetDdeKeys(DdeKey topic, DdeKey item)
{
    const std::lock_guard lock(m_ddeMutex);
    m_ddeTopic = std::move(topic);
    m_ddeItem = std::move(item);
}

DdeKey CVar::DdeTopic() const
{
    const std::lock_guard lock(m_ddeMutex);
    return m_ddeTopic;
}

DdeKey CVar::DdeItem() const
{
    const std::lock_guard lock(m_ddeMutex);
    return m_ddeItem;
}

CVarRoot::CVarRoot(QString text) : CItem(NODE_VAR_ROOT, std::move(text)) {}

} // namespace model
