#pragma once

namespace model {
class CKavelDoc;
}

namespace datasources {

// Lets the table cache and the open data files go whenever `doc` empties its contents (a new
// or opened document), so that tables and data files changed meanwhile by other programs are
// read again. Connect once, on the UI thread, for as long as the document lives.
void ReleaseDataWithContents(model::CKavelDoc &doc);

} // namespace datasources
