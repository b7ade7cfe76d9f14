#include "model/variables.h"

#include "model/fields.h"
#include "model/node_types.h"
#include "model/prompt_sheet.h"
#include "model/push_variable.h"
#include "model/variable_display.h"
#include "model/variable_links.h"
#include "platform/service.h"

#include <atomic>

namespace model {

namespace {

constexpr int kVariableImage = 16;

// The longest value a variable holds.
constexpr qsizetype kMaxValueLength = 256;

// The value as written for a text that does not start with a double quote: every double quote
// that is neither the first nor the last character becomes two apostrophes.
QString escapeInnerQuotes(const QString &text)
{
    QString value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'"' && i != 0 && i != text.size() - 1)
            value += QStringLiteral("''");
        else
            value += text[i];
    }
    return value;
}

QString withoutQuotes(QString text)
{
    return text.replace(u'"', QStringLiteral("''"));
}

// True when the definition has four fields and field 1 reads back as `value` (or `value`
// between the quotes JoinFields adds to a field holding a separator).
bool keepsValue(const QString &definition, const QString &value)
{
    const QString read = GetField(definition, 1);
    return CountFields(definition) == 4 && (read == value || read == u'"' + value + u'"');
}

} // namespace

CVar::CVar(QString text) : CItem(NODE_VAR, std::move(text))
{
    m_atom = AddAtom(Field(0));
    connectLink(Field(2));
}

CVar::~CVar()
{
    GetVariableLinks()->Disconnect(*this);
    DeleteAtom(m_atom);
}

void CVar::connectLink(const QString &mode)
{
    {
        const std::lock_guard lock(m_ddeMutex);
        m_strMode = mode;
    }
    GetVariableLinks()->Connect(*this, mode);
}

QString CVar::Mode() const
{
    const std::lock_guard lock(m_ddeMutex);
    return m_strMode;
}

bool CVar::Edit(CKavelTree *)
{
    const std::shared_ptr<VariableEditor> editor = platform::Service<VariableEditor>::Get();
    if (!editor)
        return false;
    const QString text = GetText();
    const QString mode = GetField(text, 2);
    VariableFields fields{GetField(text, 0), GetField(text, 1), mode.isEmpty() ? QChar(u'N') : mode.front(),
                          GetField(text, 3)};
    if (!editor->EditVariable(fields))
        return false;
    const QString newMode(fields.mode);
    GetVariableLinks()->Disconnect(*this);
    {
        const std::lock_guard lock(m_updateMutex);
        storeDefinition(fields.value, newMode, fields.link);
    }
    SetError(false);
    connectLink(newMode);
    passOn(fields.value, newMode, true, true);
    PushVariable(*this);
    return true;
}

bool CVar::CanEditLabel() const
{
    return true;
}

void CVar::SetLabel(const QString &label)
{
    {
        const std::lock_guard lock(m_updateMutex);
        const QString text = GetText();
        const QString value = GetField(text, 1), mode = GetField(text, 2), link = GetField(text, 3);
        SetText(JoinFields({label, value, mode, link}));
        DeleteAtom(m_atom.exchange(AddAtom(label)));
    }
    // A published variable is served under its new name from now on.
    const std::shared_ptr<VariableLinks> links = GetVariableLinks();
    links->Disconnect(*this);
    links->Connect(*this, Mode());
}

Atom CVar::GetAtom() const
{
    return m_atom.load();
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

void CVar::SetValue(const QString &text, bool display, bool notify)
{
    QString mode;
    {
        const std::lock_guard lock(m_updateMutex);
        const QString current = GetText();
        mode = GetField(current, 2);
        storeDefinition(text, mode, GetField(current, 3));
    }
    passOn(text, mode, display, notify);
}

void CVar::passOn(const QString &text, const QString &mode, bool display, bool notify)
{
    if (display && IsDisplayed())
        SendRemoteValue(GetName(), GetAtom(), text);
    const std::shared_ptr<VariableLinks> links = GetVariableLinks();
    if (notify && IsServer())
        links->postAdvise(*this);
    // A read-only client only receives; it never writes back to its item.
    if (IsConversationOpen() && !mode.startsWith(u'R'))
        links->Poke(*this);
}

void CVar::storeDefinition(const QString &text, QString mode, QString link)
{
    const QString name = Field(0);
    QString value = (text.startsWith(u'"') ? text : escapeInnerQuotes(text)).left(kMaxValueLength);
    QString definition = JoinFields({name, value, mode, link});
    if (!keepsValue(definition, value)) {
        // Unbalanced quotes, or quotes around part of a separator: no double quote is kept.
        value = withoutQuotes(text).left(kMaxValueLength);
        definition = JoinFields({name, value, mode, link});
    }
    if (!keepsValue(definition, value)) {
        // A mode or link with an open quote would swallow the fields after it.
        mode = withoutQuotes(mode);
        link = withoutQuotes(link);
        definition = JoinFields({name, value, mode, link});
    }
    SetText(definition);
}

void CVar::SetDataText(const QString &text)
{
    SetValue(text, true, true);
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

bool CVarRoot::Edit(CKavelTree *tree)
{
    if (tree)
        PromptForJob(*tree, NODE_VAR_ROOT);
    return false;
}

} // namespace model
