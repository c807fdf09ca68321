#pragma once
// Which book id each stored record may use. A record is only ever given an
// id under which the page's next save writes it back to the file it came
// from, or to a file that does not exist yet: no stored file can make the
// page replace another book's file.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zp::storage {

// What a record text says about its book, read the way the page's JSON
// reader reads it (a repeated member counts with its last value, escapes in
// names decoded). The reading only follows strings and brackets: a text that
// is no JSON may still be "balanced", and the page then rejects it itself.
struct RecordBookScan {
    bool balanced = false;                     // strings closed, brackets matched, one value
    std::optional<std::size_t> book_end;       // offset of the closing '}' of the object `book`
    bool book_has_members = false;             // whether that object has any member
    std::optional<std::string> book_id;        // book.id when it is a string
};
RecordBookScan scan_record_book(std::string_view text);

struct StoredRecord {
    std::string file_name;  // "{stem}.zpb"
    std::string text;       // the opened record text
};

struct RecordTable {
    std::vector<std::string> texts;  // the records to answer, ids settled
    std::vector<std::string> left_out;  // file names of records that could keep no id
};

// Settles the id of each record, in the given order:
// - a record whose book.id is its file's name (a valid book id) stays as it is;
// - otherwise, when the file's name is a valid book id, the record's book.id
//   becomes that name, so it is written back to the file it came from;
// - otherwise, when its own book.id is a valid book id that no entry of the
//   library folder (`folder_names`, every name listed there) and no earlier
//   record uses, it keeps that id and is later written to a new file;
// - otherwise it is left out.
// Texts without an object `book`, or that are no balanced JSON, pass
// unchanged: the page skips or rejects them without saving anything.
RecordTable settle_record_ids(std::vector<StoredRecord> records, const std::set<std::string>& folder_names);

}  // namespace zp::storage
