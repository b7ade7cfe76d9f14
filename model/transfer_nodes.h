#pragma once

#include <QString>
#include <QStringView>

#include <span>

namespace model {

// The fields of the nodes that move data between variables and the outside (Get Variable, Put
// Variable, Data File), the rules of their dialogs, and the editor that shows those dialogs.
// Everything here but the editor is plain data and may be used from any thread.

// Get Variable: '@NAME' to set, the source letter, its format, and the data file or the source
// variable.
struct GetVarFields {
    QString variable;
    QString source;
    QString format;
    QString file;
};

// Put Variable: '@NAME' to send, the destination letter, the transfer format and the file.
struct PutVarFields {
    QString variable;
    QString destination;
    QString format;
    QString file;
};

// Data File: the operation letter, the file name and the text to search or amount to move.
struct DatafileFields {
    QString operation;
    QString file;
    QString info;
};

// Each reads the fields as written (a field the text lacks is empty) and writes them all back
// with JoinFields, in field order.
GetVarFields ReadGetVarFields(QStringView text);
QString WriteGetVarFields(const GetVarFields &fields);
PutVarFields ReadPutVarFields(QStringView text);
QString WritePutVarFields(const PutVarFields &fields);
DatafileFields ReadDatafileFields(QStringView text);
QString WriteDatafileFields(const DatafileFields &fields);

// One radio button of a node dialog: the letter it stands for, its control id and its text,
// and what the dialog shows while it is chosen.
struct TransferChoice {
    QChar letter;
    int id;
    const char16_t *text;
    const char16_t *formatTip; // Get Variable: the Format edit's tip; Data File: the Filename's
    const char16_t *sourceTip; // Get Variable: the Source edit's; Data File: the Info edit's
    bool sourceEnabled;        // Get Variable: the Source edit; Put Variable: the Destination;
                               // Data File: the Info edit
    bool browseEnabled;        // the browse button next to the file edit
};

std::span<const TransferChoice> GetVarSources();
std::span<const TransferChoice> PutVarDestinations();
std::span<const TransferChoice> DatafileOperations();

// The choice of `choices` whose letter starts `field`, or nullptr.
const TransferChoice *FindTransferChoice(std::span<const TransferChoice> choices, QStringView field);

// The Get Variable dialog's fixed tip of the Variable edit.
inline constexpr char16_t kGetVarVariableTip[] =
    u"Enter the name ( i.e. @STR ), or right click to select the variable to set";
// The Put Variable dialog's fixed tips.
inline constexpr char16_t kPutVarVariableTip[] =
    u"Enter the name ( i.e. @STR ), or right click to select, the variable to put to the datafile or com port";
inline constexpr char16_t kPutVarFormatTip[] =
    u"Enter the format string. For example if the variable contains \"abc\" then a format of \"*\" = \"abc\", "
    u"\"1st ?\" = \"1st a\", \"2nd !?\" = \"2nd b\", \"^B*^M^J\" = <STX>abc<CR><LF>";
inline constexpr char16_t kPutVarDestinationTip[] = u"Enter a filename or blank to use the standard datafile";

// The filter and default extension of the browse buttons.
inline constexpr char16_t kDataFileFilter[] = u"Data Files (*.txt)";
inline constexpr char16_t kDataFileExtension[] = u"txt";

// The dialogs of the three kinds. The user interface installs them as
// platform::Service<TransferNodeEditor>; without one no dialog can be shown and every edit
// is cancelled. Called on the UI thread; each returns true on OK with the edited fields.
class TransferNodeEditor {
public:
    virtual ~TransferNodeEditor() = default;
    virtual bool EditGetVar(GetVarFields &fields) = 0;
    virtual bool EditPutVar(PutVarFields &fields) = 0;
    virtual bool EditDatafile(DatafileFields &fields) = 0;
};

} // namespace model
