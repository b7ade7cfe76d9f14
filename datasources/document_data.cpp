/*
 * Connects the document's contentsDeleted signal to FreeTableFiles, then CloseAllDataFiles, which
 * run each time it fires.
 */
#include "datasources/document_data.h"

#include "datasources/data_files.h"
#include "datasources/table_file.h"
#include "model/kavel_doc.h"

namespace datasources {

void ReleaseDataWithContents(model::CKavelDoc &doc)
{
    QObject::connect(&doc, &model::CKavelDoc::contentsDeleted, &doc, [] {
        FreeTableFiles();
        CloseAllDataFiles();
    });
}

} // namespace datasources
