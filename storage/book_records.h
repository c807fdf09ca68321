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
    bool book_has_manuscript = false;          // book.manuscript is there and not empty, null, false or 0
};
RecordBookScan scan_record_book(std::string_view text);

// Whether a scanned text is a book record as the page reads one: balanced,
// an object whose `book` is an object with a `manuscript` that is not empty,
// null, false or 0. Only strings and brackets are followed (a full JSON read
// of every book would cost many times the load itself): a balanced text that
// is still no JSON passes, and the page leaves it out itself.
bool is_book_record(const RecordBookScan& scan);

// Why a text given to save_book as the book `book_id` cannot be stored, or
// nothing when it can: it must be balanced (as above) and an object whose
// `book` is an object whose `id` is that book id.
std::optional<std::string> record_refusal(std::string_view text, std::string_view book_id);

inline constexpr char kNotABookRecordText[] = "The book could not be saved: its data is not a JSON record.";
inline constexpr char kRecordOfAnotherBookText[] =
    "The book could not be saved: its data is not the record of the book it is saved as.";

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
// Texts that are no book record (is_book_record) are left out as well.
RecordTable settle_record_ids(std::vector<StoredRecord> records, const std::set<std::string>& folder_names);

}  // namespace zp::storage
