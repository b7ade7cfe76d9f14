#pragma once

#include "model/item.h"
#include "model/kavel_tree.h"

#include <QString>

#include <initializer_list>
#include <utility>

namespace testing_support {

// Feeds records {type, parameter string} to the tree's factory, as the document reader does.
inline void AddRecords(model::CKavelTree &tree, std::initializer_list<std::pair<int, QString>> records)
{
    for (const auto &[type, text] : records)
        tree.AddNode(model::TreeItem(), type, text);
}

// The list starting at `first` as "type:text" entries, children in brackets.
inline QString DumpList(const model::CKavelTree &tree, model::TreeItem first)
{
    QString out;
    for (model::TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item)) {
        const model::CItem *node = tree.GetItemNode(item);
        out += node ? QString::number(node->Type()) + u':' + node->GetText() : QStringLiteral("-");
        const model::TreeItem child = tree.GetChildItem(item);
        if (!child.IsNull())
            out += u'[' + DumpList(tree, child) + u']';
        out += u' ';
    }
    return out;
}

// The first entry in walk order (children before their container) whose parameter string is
// `text`; null when none is.
inline model::TreeItem FindEntry(model::CKavelTree &tree, const QString &text)
{
    model::TreeItem found;
    tree.ForEachNode(
        [&](model::TreeItem item) {
            const model::CItem *node = tree.GetItemNode(item);
            if (found.IsNull() && node && node->GetText() == text)
                found = item;
            return false;
        },
        tree.GetChildItem(model::TreeItem::TopLevel()));
    return found;
}

inline QString DumpTree(const model::CKavelTree &tree)
{
    return DumpList(tree, tree.GetChildItem(model::TreeItem::TopLevel()));
}

} // namespace testing_support
