// The text of the registry file, apart from the file and the registry calls:
// .reg text in, keys and values out, and back. Pure functions, so that every
// accepted form and every damage can be checked as a table of texts.
//
// The text is read in two steps: the bytes become logical lines (LogicalLines:
// line ends and continuations), and each line is a header, a [key] or a
// value. A change to what ends a line is made in LogicalLines alone.
#ifndef OV_REG_FILE_H
#define OV_REG_FILE_H

#include "PlatformPosix.h"

#include <string>
#include <vector>

namespace ovplatform {
namespace regfile {

extern const char kHeader[];        // the first line of every registry file
extern const char kLocalMachine[];  // the two root keys, as the file names them
extern const char kCurrentUser[];

// One value of a key.
struct Value {
    std::u16string name;      // "" for the default value
    DWORD dwType = REG_NONE;  // REG_ type
    std::vector<BYTE> data;   // the exact bytes
};

// One [key] section of the file.
struct Section {
    std::string root;                  // root key name
    std::vector<std::u16string> path;  // key names below it
    std::vector<Value> values;         // its values, in file order
};

// A line of a registry file that was not read into a key: a rewrite of the
// file from its keys would lose it.
struct UnreadLine {
    enum Kind {
        Damaged,     // a value line that does not parse
        OutsideKey,  // a value line before the first key header
        KeyHeader,   // a key header that does not parse (another root, a deletion, cut short...)
        CutOff,      // a continuation cut off by the end of the file
        NamedAgain   // a value whose name a later line of its key uses again, with other data
    };
    Kind kind = Damaged;        // see above
    size_t nLine = 0;           // where it starts in the file, counted from 1
    std::string text;           // the line as it stands, continuations joined, without outer blanks
    size_t nLinesUnder = 0;     // KeyHeader: the lines under it, none of them read either
    size_t nNamedAgainOn = 0;   // NamedAgain: the line whose data were taken instead
};

// What reading the file found.
enum class FileState {
    Missing,  // no file (or an empty one): a fresh registry
    Parsed,   // a registry file, read in full
    Foreign   // not a registry file this platform can read: read as empty; the registry
              // keeps it aside at the next change
};

// The keys of one registry file.
struct Contents {
    FileState state = FileState::Missing;  // how the file was found
    std::vector<Section> sections;         // its keys, in file order
    std::string problem;                   // why a Foreign file cannot be read, in words; else empty
    std::vector<UnreadLine> unread;        // lines of a Parsed file that were not read, in the order found
};

// The keys and values of a file's bytes (UTF-8, with or without its
// byte-order mark, or UTF-16LE with its mark). Empty bytes are a fresh
// registry (Missing); bytes without the header line are Foreign, with the
// reason in words. Lines that do not parse are skipped, and listed in unread
// with the lines under a key header that does not parse; a key named twice is
// one key, a value named twice takes the last data (the earlier line is listed
// when its data differ). Linear in the size of the text, whatever the number
// of keys and values.
Contents Parse(const std::string& bytes);

// The text of the keys, as Parse reads it back: UTF-8, \n line ends, DWORDs as
// dword:, every other type as hex(type): with long lists continued.
std::string Serialize(const Contents& contents);

// Where the logical lines of a text start, and what a continuation cut off by
// its end held.
struct LineStarts {
    std::vector<size_t> first;  // the line, counted from 1, on which each logical line starts
    bool bCutOff = false;       // the text ended inside a continuation
    std::string cutOff;         // what that continuation held, joined
    size_t nCutOffLine = 0;     // the line on which it started
};

// The bytes as logical lines: line ends (\n, \r\n or a lone \r) removed,
// continuations (a trailing backslash) joined; a continuation cut off by the
// end is dropped (and given in *pStarts). Linear in the length of the text.
std::vector<std::string> LogicalLines(const std::string& text, LineStarts* pStarts = nullptr);

// The unread lines in words a user can find them by: the first three with
// their line numbers and text (cut to 60 bytes), then how many more lines.
std::string DescribeUnread(const std::vector<UnreadLine>& unread);

// Names compare without regard to ASCII case.
bool SameName(const std::u16string& a, const std::u16string& b);
// True when `prefix` names `path` itself or one of its ancestors.
bool IsPathPrefix(const std::vector<std::u16string>& prefix, const std::vector<std::u16string>& path);
// A name the file can hold: no control characters (they would break lines).
bool StorableName(const std::u16string& name);
// Splits "A\B\C" into its names; empty names (doubled or outer backslashes)
// are skipped. False when a name cannot be stored.
bool SplitPath(const WCHAR* pszPath, std::vector<std::u16string>* pNames);
// The section of exactly that key; null when there is none.
Section* FindSection(Contents* pContents, const std::string& root, const std::vector<std::u16string>& path);
const Section* FindSection(const Contents* pContents, const std::string& root,
                           const std::vector<std::u16string>& path);
// Adds the value, or replaces the data of the one of the same name. False
// when a value of that name already held that type and data: nothing changed.
bool StoreValue(std::vector<Value>* pValues, const Value& value);

}  // namespace regfile
}  // namespace ovplatform

#endif  // OV_REG_FILE_H
