/*
 * Turns the job tree into the indented text export. WriteText walks each list recursively, adding
 * two blanks per level and an end_node line after a container's children. SaveAsText starts that
 * walk at the Root. JobTextFile adds the leading empty line, CR LF endings and Windows-1252
 * encoding. ExportJobText writes the result to disk and reports a failure to the user.
 */
#include "model/job_text.h"

#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"

#include "platform/atomic_save.h"
#include "platform/format.h"
#include "platform/text_codec.h"
#include "platform/user_dialogs.h"

namespace model {

namespace {

// Writes the lines of the list starting at `first` one level below `indent`.
void WriteText(const CKavelTree &tree, TreeItem first, QString &indent, QString &out)
{
    // One indent string is shared through the recursion: two blanks are added on entry and chopped
    // again on exit, so a sibling after a nested container is back at its own level.
    indent += QStringLiteral("  ");
    for (TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item)) {
        CItem *node = tree.GetItemNode(item);
        if (!node)
            continue;
        if (node->Type() == NODE_LABEL)
            out += indent + u':' + node->GetText() + u'\n';
        else
            out += indent + node->GetKeyword() + u' ' + node->GetText() + u'\n';
        if (CanHaveChildren(node)) {
            WriteText(tree, tree.GetChildItem(item), indent, out);
            // Written after the recursive call has chopped its extra blanks, so end_node lines up
            // with its container's line.
            out += indent + QStringLiteral("end_node\n");
        }
    }
    indent.chop(2);
}

} // namespace

QString SaveAsText(const CKavelTree &tree)
{
    QString indent;
    QString out;
    WriteText(tree, tree.FindTopLevelItem(NODE_ROOT), indent, out);
    return out;
}

QByteArray JobTextFile(const CKavelTree &tree)
{
    QString text = u'\n' + SaveAsText(tree);
    // Converted after the whole text is built, so the leading empty line also ends in CR LF.
    text.replace(u'\n', QStringLiteral("\r\n"));
    return platform::EncodeWindows1252(text);
}

bool ExportJobText(const QString &path, const CKavelTree &tree)
{
    QString reason;
    if (!platform::SaveFileAtomically(path, JobTextFile(tree), &reason)) {
        platform::ShowMessage(platform::Format(u"Unable to write the text file %s:\n%s", path, reason),
                              platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    return true;
}

QString SuggestTextExportPath(const QString &documentPath)
{
    // The text is cut at the first ".kvl" anywhere in the path, so "a.kvl.bak" gives "a.txt".
    const qsizetype at = documentPath.indexOf(QStringLiteral(".kvl"));
    return at < 0 ? documentPath : documentPath.left(at) + QStringLiteral(".txt");
}

} // namespace model
