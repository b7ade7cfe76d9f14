#pragma once

#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"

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

// A small job for the editing tests: Root [Delay "1", Matrix [Output "c1", Output "c2"],
// Label "L1"] and the variable x = 1.
inline void AddEditedJob(model::CKavelTree &tree)
{
    using namespace model;
    AddRecords(tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                      {NODE_DELAY, u"1"_qs},
                      {NODE_MATRIX, u"2,2,1.0,1.0,0"_qs},
                      {NODE_OUTPUT, u"c1"_qs},
                      {NODE_OUTPUT, u"c2"_qs},
                      {NODE_END, {}},
                      {NODE_LABEL, u"L1"_qs},
                      {NODE_END, {}},
                      {NODE_VAR_ROOT, u"Variable"_qs},
                      {NODE_VAR, u"x,1,,"_qs},
                      {NODE_END, {}}});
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
