#pragma once

#include "model/access_rights.h"
#include "model/node_clipboard.h"
#include "model/program_messages.h"

#include <QByteArray>

#include <optional>
#include <set>

namespace testing_support {

// A program window that takes every message and answers 0.
class IgnoringWindow : public model::ProgramWindow {
public:
    std::int64_t OnProgramMessage(const model::ProgramMessage &) override { return 0; }
};

// Access rights that grant every command but the ones a test denies.
class DenyingRights : public model::AccessRights {
public:
    bool IsAccessAllowed(int id) const override { return !m_denied.contains(id); }
    std::set<int> m_denied;
};

// A clipboard held in memory; a test makes it unusable to see a failing system clipboard.
class MemoryClipboard : public model::ClipboardStore {
public:
    bool WriteBlock(const QByteArray &block) override
    {
        if (!m_usable)
            return false;
        m_block = block;
        return true;
    }
    bool ReadBlock(std::optional<QByteArray> &block) override
    {
        block = m_block;
        return m_usable;
    }
    bool HasBlock() const override { return m_block.has_value(); }

    std::optional<QByteArray> m_block;
    bool m_usable = true;
};

} // namespace testing_support
