#pragma once

#include "model/tree_item.h"

#include <QString>

#include <array>
#include <functional>

namespace model {

class CItem;
class CKavelTree;

// One page of the prompt sheet: up to ten rows, each a label, the value the operator edits
// and the item that asked. Rows 0 .. m_nRows - 1 are in use.
class CPrompt {
public:
    static constexpr int kRows = 10;

    // Hands each row's value to its item (CItem::SetDataText), in row order.
    void StoreValues() const;

    std::array<QString, kRows> m_strValue;
    int m_nRows = 0;
    std::array<QString, kRows> m_strLabel;
    std::array<CItem *, kRows> m_pItem{};
};

// The prompts of one job, ten to a page on at most eleven pages: prompt n is row n % 10 of
// page n / 10. The items must outlive the sheet; UI thread only.
class CPromptSheet {
public:
    static constexpr int kPages = 11;
    static constexpr int kMaxPrompts = kPages * CPrompt::kRows;

    // Adds the item's prompt (CItem::GetPrompt) as the next row. False when the sheet is full
    // or the item has no prompt; nothing is added then.
    bool AddPrompt(CItem *item);
    // True at once when no prompt was added; otherwise `show` puts the sheet in front of the
    // operator and its answer (true: OK) is returned. The shown pages store their own values.
    bool DoPrompt(const std::function<bool(CPromptSheet &)> &show);

    // The pages in use, 0 .. PageCount() - 1.
    int PageCount() const { return (m_nPrompts + CPrompt::kRows - 1) / CPrompt::kRows; }
    CPrompt &Page(int page) { return m_pages.at(std::size_t(page)); }
    const CPrompt &Page(int page) const { return m_pages.at(std::size_t(page)); }

    int m_nPrompts = 0;

private:
    std::array<CPrompt, kPages> m_pages;
};

// Builds a sheet over the list that starts at the first top-level entry of `type` and runs it
// with `show` (see CPromptSheet::DoPrompt).
bool PromptWithSheet(CKavelTree &tree, int type, const std::function<bool(CPromptSheet &)> &show);

// The prompt sheet that asks the operator, before a job runs, for every value the job's nodes
// take from a prompt. The user interface installs it at start-up as
// platform::Service<PromptSheet>; tests install fakes.
class PromptSheet {
public:
    virtual ~PromptSheet() = default;
    // Asks for the prompts of the list that starts at the first top-level entry of `type` and
    // stores the answers into the items. True when nothing was to be asked or the operator
    // closed the sheet with OK.
    virtual bool PromptForJob(CKavelTree &tree, int type) = 0;
};

// Through the installed sheet. Without one, nobody can be asked: true only when no item of
// the list has a prompt.
bool PromptForJob(CKavelTree &tree, int type);

// Calls `addPrompt` for every item of the list starting at `first` and of the lists below
// it; the walk of a list stops after a Root or variables root, so that started at the Root it
// covers the job's nodes but not the Background block or the variables. Returns the number of
// entries visited plus 1.
int CollectPrompts(const CKavelTree &tree, TreeItem first, const std::function<void(CItem &)> &addPrompt);

} // namespace model
