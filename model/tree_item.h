#pragma once

#include <QtGlobal>

#include <functional>

namespace model {

// A handle of one entry of the job tree, or one of the reserved positions. Entry handles are
// never reused: a handle stays invalid once its entry is deleted.
class TreeItem {
public:
    constexpr TreeItem() = default;
    constexpr explicit TreeItem(quint64 id) : m_id(id) {}

    // The tree's top level, as a parent and as the current container.
    static constexpr TreeItem TopLevel() { return TreeItem(kTopLevel); }
    // Insert positions among the children of a parent.
    static constexpr TreeItem First() { return TreeItem(kFirst); }
    static constexpr TreeItem Last() { return TreeItem(kLast); }
    static constexpr TreeItem Sort() { return TreeItem(kSort); } // alphabetical, ignoring case

    constexpr bool IsNull() const { return m_id == 0; }
    constexpr bool IsReserved() const { return m_id >= kTopLevel; }
    // True for a handle that names an entry (which may have been deleted since).
    constexpr bool IsEntry() const { return !IsNull() && !IsReserved(); }
    constexpr quint64 Id() const { return m_id; }

    friend constexpr bool operator==(TreeItem, TreeItem) = default;

private:
    static constexpr quint64 kTopLevel = ~quint64(0) - 3;
    static constexpr quint64 kFirst = ~quint64(0) - 2;
    static constexpr quint64 kLast = ~quint64(0) - 1;
    static constexpr quint64 kSort = ~quint64(0);

    quint64 m_id = 0;
};

} // namespace model

template <>
struct std::hash<model::TreeItem> {
    std::size_t operator()(model::TreeItem item) const noexcept { return std::hash<quint64>()(item.Id()); }
};
