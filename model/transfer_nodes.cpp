/*
 * Reads and writes the field lists of the Get Variable, Put Variable and Data File nodes with
 * GetField and JoinFields. It also holds the constant tables of radio choices shown by their
 * dialogs. Each table entry pairs the letter stored in a node's field with a control id, a label,
 * edit tips and the enabled state of the edits. FindTransferChoice maps a stored field back to its
 * entry by the field's first character.
 */
#include "model/transfer_nodes.h"

#include "model/fields.h"

#include <algorithm>

namespace model {

namespace {

// Get Variable sources, in dialog order. Only Data File and Variable enable the Source edit, and
// only Data File enables browsing.
constexpr TransferChoice kGetVarSources[] = {
    {u'F', 2156, u"Fixed", u"Enter the value to set the variable to", nullptr, false, false},
    {u'I', 2157, u"Increment", u"Enter the amount to increment the variable", nullptr, false, false},
    {u'T', 2158, u"Date Code",
     u"Format i.e. M=2,MM=02,MMM=FEB,MMMM=FEBRUARY,YY=03,YYYY=2003,HH:MM:SS=23:05:34,JJJ=365,WW=52", nullptr, false,
     false},
    {u'C', 2159, u"COM Port",
     u"Enter the format to parse the string received from the serial port. For example if the port contains "
     u"<STX>abc<CR><LF> the format of \"^B*^M^J\" will return \"abc\"",
     nullptr, false, false},
    {u'D', 2160, u"Data File",
     u"Enter the format to parse the string received from the data file. For example if the file contains "
     u"<TAB>abc<CR><LF> the format of \"^K*^M^J\" will return \"abc\"",
     u"Enter the filename to retrieve the data, or blank to use the standard data file", true, true},
    {u'P', 2161, u"Prompt", u"Enter the prompt to display", nullptr, false, false},
    {u'V', 2163, u"Variable",
     u"Enter the format to copy, i.e.For example if the source variable contains \"abc\" then a format of \"*\" = "
     u"\"abc\", \"1st ?\" = \"1st a\", \"2nd !?\" = \"2nd b\"",
     u"Enter the name ( i.e. @STR ), or right click to select,of the variable to copy", true, false},
    {u'S', 2254, u"TCP/IP",
     u"Enter the format to parse the string received from the TCP port. For example if the port contains "
     u"<STX>abc<CR><LF> the format of \"^B*^M^J\" will return \"abc\"",
     nullptr, false, false},
};

// Put Variable destinations carry no tips, because that dialog's tips are fixed. Only Data File
// enables the destination and browse controls.
constexpr TransferChoice kPutVarDestinations[] = {
    {u'C', 2159, u"COM Port", nullptr, nullptr, false, false},
    {u'D', 2160, u"Data File", nullptr, nullptr, true, true},
    {u'S', 2254, u"TCP/IP", nullptr, nullptr, false, false},
};

// Search and Move enable the Info edit and give it a tip. Open, Close and Delete disable it. Every
// operation enables browsing.
constexpr TransferChoice kDatafileOperations[] = {
    {u'O', 2096, u"Open", u"Enter the name of the file to open", nullptr, false, true},
    {u'S', 2097, u"Search", u"Enter the name of the file, or blank for default", u"Enter the string to search the file for",
     true, true},
    {u'M', 2098, u"Move", u"Enter the name of the file, or blank for default", u"Enter the amount to move the file pointer",
     true, true},
    {u'C', 2099, u"Close", u"Enter the name of the file to close", nullptr, false, true},
    {u'D', 2100, u"Delete", u"Enter the name of the file to delete", nullptr, false, true},
};

} // namespace

GetVarFields ReadGetVarFields(QStringView text)
{
    // Field indices follow the struct's member order, and the writer joins in the same order, so a
    // read followed by a write keeps each field in its place.
    return {GetField(text, 0), GetField(text, 1), GetField(text, 2), GetField(text, 3)};
}

QString WriteGetVarFields(const GetVarFields &fields)
{
    return JoinFields({fields.variable, fields.source, fields.format, fields.file});
}

PutVarFields ReadPutVarFields(QStringView text)
{
    return {GetField(text, 0), GetField(text, 1), GetField(text, 2), GetField(text, 3)};
}

QString WritePutVarFields(const PutVarFields &fields)
{
    return JoinFields({fields.variable, fields.destination, fields.format, fields.file});
}

DatafileFields ReadDatafileFields(QStringView text)
{
    return {GetField(text, 0), GetField(text, 1), GetField(text, 2)};
}

QString WriteDatafileFields(const DatafileFields &fields)
{
    return JoinFields({fields.operation, fields.file, fields.info});
}

std::span<const TransferChoice> GetVarSources()
{
    // The span views a static array and stays valid for the whole run.
    return kGetVarSources;
}

std::span<const TransferChoice> PutVarDestinations()
{
    return kPutVarDestinations;
}

std::span<const TransferChoice> DatafileOperations()
{
    return kDatafileOperations;
}

const TransferChoice *FindTransferChoice(std::span<const TransferChoice> choices, QStringView field)
{
    // An empty field has no first character to compare, so it finds nothing.
    if (field.isEmpty())
        return nullptr;
    const auto found = std::find_if(choices.begin(), choices.end(),
                                     [&](const TransferChoice &c) { return c.letter == field.front(); });
    return found == choices.end() ? nullptr : &*found;
}

} // namespace model
