// The export save command: extensions, strict base64, the proposed file name,
// the dialog's answers and what the write leaves on disk.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

#include "export/file_name.h"
#include "export/save_compiled_export.h"
#include "host/router.h"
#include "host/task_pool.h"
#include "platform/atomic_write.h"
#include "platform/save_folder.h"
#include "tests/cpp/support/fake_save_picker.h"
#include "tests/cpp/support/storage_fixture.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp::exporting {
namespace {

using test::FakeSavePicker;
using test::read_text;
using test::shown;
using test::TempDir;
using test::write_text;

// Names come back sorted so that tests can compare whole listings without depending on directory
// iteration order; leftover temporary files would show up here, which is how tests check that a
// write left nothing extra.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Only the permission bits are kept: 07777 masks out the file-type bits of st_mode. If stat fails,
// the expectation records it and the zero-initialised info gives 0.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// With a multibyte piece, the result is times × piece.size() bytes; for example, repeat("漢", 83)
// is 249 bytes.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Each test gets a fresh temporary folder and a fake picker, which records every request and every
// replace question it is asked.
class ExportSave : public ::testing::Test {
protected:
    TempDir dir;
    FakeSavePicker picker;

    // The picker answers with the test's folder. With no typed name, the tests find the file under
    // the proposed name; replace is the picker's answer if it is asked about an existing file.
    void choose(std::optional<std::string> typed_name = std::nullopt, bool replace = true) {
        picker.set({FakeSavePicker::Answer::choose, dir.path(), std::move(typed_name), replace});
    }
    Answer save(const std::string& title, const std::string& extension, const std::string& base64) {
        return save_compiled_export(&picker, title, extension, base64);
    }
};

// Every rejected extension fails the same way with good and with bad data, so the extension is
// checked before the base64 is decoded.
TEST_F(ExportSave, OnlyTheTenExtensionsAreAccepted_BeforeTheDataIsLookedAt) {
    choose();
    // Case, a leading dot, a trailing space, an empty text and unknown formats are all refused.
    for (const char* extension : {"MD", ".md", "markdown", "", "txt ", "html", "exe"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(shown(save("Book", extension, "QQ==")), "error: Unsupported export format");
        EXPECT_EQ(shown(save("Book", extension, "not base64!")), "error: Unsupported export format");
    }
    // A refused extension never reaches the dialog.
    EXPECT_TRUE(picker.requests().empty());
    // Each accepted extension is written as "Book.<extension>", and "QQ==" decodes to the single
    // byte "A".
    for (const char* extension : {"md", "txt", "csv", "fdx", "rtf", "doc", "pdf", "opml", "docx", "epub"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(shown(save("Book", extension, "QQ==")), "true");
        EXPECT_EQ(read_text(dir / (std::string("Book.") + extension)), "A");
    }
}

TEST_F(ExportSave, ContentMustBeStrictPaddedBase64) {
    choose();
    // The cases are missing padding, a trailing newline, a space inside, surplus padding, nonzero
    // unused bits, data after padding and characters outside the alphabet.
    for (const char* data : {"QQ", "QQ==\n", "QQ =", "Q===", "QR==", "QQ==QQ==", "@@@@"}) {
        SCOPED_TRACE(data);
        EXPECT_EQ(shown(save("Book", "txt", data)), "error: Invalid export data");
    }
    // Bad data is refused before the dialog opens, just as a bad extension is.
    EXPECT_TRUE(picker.requests().empty());
    // An empty text is valid base64 and produces an empty file rather than an error.
    EXPECT_EQ(shown(save("Empty", "txt", "")), "true");
    EXPECT_EQ(read_text(dir / "Empty.txt"), "");
    EXPECT_EQ(shown(save("Bytes", "pdf", "AAH/+g==")), "true");
    // The length 4 is given explicitly because the expected bytes begin with a NUL, which would
    // end a plain literal.
    EXPECT_EQ(read_text(dir / "Bytes.pdf"), std::string("\x00\x01\xff\xfa", 4));
}

TEST_F(ExportSave, TheProposedNameIsTheCleanedTitle) {
    const std::string greek = "λ";  // two bytes
    const std::string cjk = "漢";   // three bytes
    struct Case {
        std::string title, extension, name;
    };
    // Worked numbers for the three-byte case: 83 × 3 = 249 bytes, plus ".txt" is 253; 84 letters
    // would be 252 + 4 = 256, over 255. With ".docx" or ".epub", 249 + 5 = 254 still fits. The
    // title is cut to 120 characters before trimming, so 120 spaces followed by "beyond" trims to
    // nothing and falls back to the default name.
    const std::vector<Case> cases = {
        {"My Book", "docx", "My Book.docx"},
        {"a/b:c?", "txt", "a_b_c_.txt"},
        {"<>:\"/\\|?*", "md", "_________.md"},
        {repeat("a", 130), "txt", repeat("a", 120) + ".txt"},
        // 120 letters of two bytes each: a legal 245-byte name.
        {repeat(greek, 130), "txt", repeat(greek, 120) + ".txt"},
        // 120 letters of three bytes would be 364 bytes: cut to what fits 255 with ".txt".
        {repeat(cjk, 130), "txt", repeat(cjk, 83) + ".txt"},
        {repeat(cjk, 130), "docx", repeat(cjk, 83) + ".docx"},
        {repeat(cjk, 130), "epub", repeat(cjk, 83) + ".epub"},
        {"", "txt", "Untitled book.txt"},
        {"    ", "txt", "Untitled book.txt"},
        {repeat(" ", 120) + "beyond", "txt", "Untitled book.txt"},
        {"\t", "txt", "_.txt"},
        {"\tTab\n", "txt", "_Tab_.txt"},
        {"  spaced  ", "txt", "spaced.txt"},
        {"\xC2\xA0\xE3\x80\x80" "ideographic\xE2\x80\x83", "txt", "ideographic.txt"},
        {"next\xC2\x85line\x7F", "txt", "next_line_.txt"},
        {"Ünïcödé — 😀", "txt", "Ünïcödé — 😀.txt"},
        {"bad\xFF" "byte", "txt", "bad\xEF\xBF\xBD" "byte.txt"},
        // Never a hidden file: full stops (and the white space among them) at the start go.
        {".hidden draft", "txt", "hidden draft.txt"},
        {" .. . dots. ", "md", "dots..md"},
        {"...", "txt", "Untitled book.txt"},
        {"v1.2.", "txt", "v1.2..txt"},
    };
    // Each expected name is also checked against the 255-byte limit, so a wrong table entry cannot
    // pass unnoticed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(export_file_name(c.title, c.extension), c.name);
        EXPECT_LE(c.name.size(), 255u);
    }
    // The cleaning maps characters and keeps the first ones only; trimming is the name's business.
    EXPECT_EQ(sanitize_export_file_name(" a?b ", 120), " a_b ");
    // The limit counts characters, not bytes: five two-byte letters cut to 3 leave 6 bytes.
    EXPECT_EQ(sanitize_export_file_name(repeat(greek, 5), 3), repeat(greek, 3));
}

// The Documents path is used only when it names an existing folder, and home likewise; with
// neither, no starting folder is given.
TEST_F(ExportSave, TheSaveDialogStartsInDocuments_ElseAtHome) {
    const auto documents = (dir / "Documents").string();
    const auto home = dir.path().string();
    const auto missing = (dir / "missing").string();
    write_text(dir / "file", "not a folder");
    const auto file = (dir / "file").string();
    std::filesystem::create_directory(documents);
    struct Case {
        const char* documents;
        const char* home;
        std::optional<std::string> folder;
    };
    // An empty, missing or non-folder Documents path falls back to home, and a missing or unset
    // home gives nullopt.
    const std::vector<Case> cases = {
        {documents.c_str(), home.c_str(), documents},
        {missing.c_str(), home.c_str(), home},
        {file.c_str(), home.c_str(), home},
        {nullptr, home.c_str(), home},
        {"", home.c_str(), home},
        {nullptr, missing.c_str(), std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.documents ? c.documents : "(none)") + " | " + (c.home ? c.home : "(none)"));
        EXPECT_EQ(platform::save_dialog_folder(c.documents, c.home), c.folder);
    }
}

TEST_F(ExportSave, LongNamesAreWrittenThroughATemporaryNameThatFits) {
    choose();
    // Each title makes a proposed name close to 255 bytes, so the temporary name written beside it
    // must be shortened too.
    for (const std::string& title : {repeat("λ", 130), repeat("漢", 130), repeat("a", 300)}) {
        SCOPED_TRACE(title);
        ASSERT_EQ(shown(save(title, "txt", "QQ==")), "true");
        // With no typed name, the fake picker saves under the proposed name, so the request shows
        // which file to read.
        const auto name = picker.requests().back().proposed_name;
        EXPECT_EQ(read_text(dir / name), "A");
    }
    // Exactly the three targets remain; no temporary file is left behind.
    EXPECT_EQ(names_in(dir.path()).size(), 3u);
    // The temporary name of a 255-byte target fits as well, cut between characters.
    const auto temporary = platform::temporary_path_for(dir / (repeat("λ", 125) + ".docx"), "0f8fad5b-d9cb-469f-a165-70867728950e");
    const std::string name = temporary.filename();
    EXPECT_LE(name.size(), 255u);
    // The target is 125 × 2 + 5 = 255 bytes. The temporary keeps 107 letters (214 bytes), then
    // ".", the 36-character id and ".tmp", for 214 + 1 + 36 + 4 = 255; 108 letters would make 257.
    EXPECT_EQ(name, repeat("λ", 107) + ".0f8fad5b-d9cb-469f-a165-70867728950e.tmp");
}

TEST_F(ExportSave, CancelAnswersFalseAndWritesNothing) {
    picker.set({FakeSavePicker::Answer::cancel});
    EXPECT_EQ(shown(save("Book", "txt", "QQ==")), "false");
    ASSERT_EQ(picker.requests().size(), 1u);
    // Even a cancelled dialog was offered the cleaned name and the bare extension.
    EXPECT_EQ(picker.requests()[0].proposed_name, "Book.txt");
    EXPECT_EQ(picker.requests()[0].extension, "txt");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// The failure text of the picker is passed on after "error: ", and a null picker has a message of
// its own.
TEST_F(ExportSave, ADialogThatCannotOpenIsAnError) {
    picker.set({FakeSavePicker::Answer::fail, {}, {}, true, "Could not open the save dialog: no display"});
    EXPECT_EQ(shown(save("Book", "txt", "QQ==")), "error: Could not open the save dialog: no display");
    EXPECT_EQ(shown(save_compiled_export(nullptr, "Book", "txt", "QQ==")),
              "error: Could not open the save dialog: no dialog is available");
}

TEST_F(ExportSave, NewFilesFollowTheUmask_ReplacedFilesKeepTheirMode) {
    // With umask 022, a new file gets 0666 & ~022 = 0644.
    const mode_t old_mask = ::umask(022);
    choose();
    ASSERT_EQ(shown(save("New", "txt", "QQ==")), "true");
    EXPECT_EQ(mode_of(dir / "New.txt"), 0644u);
    // The old content is longer than the new one, so reading back "A" alone shows the old bytes
    // did not survive past the new end.
    write_text(dir / "Old.txt", "a much longer older content");
    ::chmod((dir / "Old.txt").c_str(), 0640);
    ASSERT_EQ(shown(save("Old", "txt", "QQ==")), "true");
    EXPECT_EQ(read_text(dir / "Old.txt"), "A");
    // The replaced file keeps its own 0640 rather than taking the umask's 0644.
    EXPECT_EQ(mode_of(dir / "Old.txt"), 0640u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"New.txt", "Old.txt"}));
    ::umask(old_mask);
}

TEST_F(ExportSave, ANameTypedWithoutExtensionGetsIt_AndAnExistingFileIsAskedAbout) {
    choose("typed");
    ASSERT_EQ(shown(save("Book", "md", "QQ==")), "true");
    EXPECT_EQ(read_text(dir / "typed.md"), "A");
    // No question is asked when the completed name does not exist yet.
    EXPECT_TRUE(picker.replace_questions().empty());

    // The completed name exists: declining is a cancel and leaves the file alone.
    choose("typed", false);
    // "Qg==" decodes to "B"; declining the replace question answers "false", the same as a cancel.
    EXPECT_EQ(shown(save("Book", "md", "Qg==")), "false");
    EXPECT_EQ(read_text(dir / "typed.md"), "A");
    // The question names the full path with the extension already added.
    EXPECT_EQ(picker.replace_questions(), std::vector<std::string>{(dir / "typed.md").string()});

    choose("typed", true);
    EXPECT_EQ(shown(save("Book", "md", "Qg==")), "true");
    EXPECT_EQ(read_text(dir / "typed.md"), "B");

    // A name with an extension of its own is written as chosen (the dialog asked about it).
    choose("notes.text", false);
    // The name carries its own extension, so it is not completed and no further question is asked;
    // the count stays at the two earlier ones even though the answer would have been "no".
    EXPECT_EQ(shown(save("Book", "md", "Qg==")), "true");
    EXPECT_EQ(read_text(dir / "notes.text"), "B");
    EXPECT_EQ(picker.replace_questions().size(), 2u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"notes.text", "typed.md"}));
}

TEST_F(ExportSave, AFailedWriteAnswersTheSystemTextAndLeavesNoTemporaryFile) {
    // A folder in the way of the file: the rename fails.
    std::filesystem::create_directory(dir / "Book.txt");
    choose();
    // The reply is the system's error text with its error number.
    EXPECT_EQ(shown(save("Book", "txt", "QQ==")), "error: Is a directory (os error 21)");
    // The only entry left is the folder itself; the temporary file was removed.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Book.txt"});

    // A folder the user may not write in. The file-system user changes for the
    // call, so the check holds when the tests run as root too.
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(locked.c_str(), 0555);
    picker.set({FakeSavePicker::Answer::choose, locked});
    const int previous = ::setfsuid(65534);
    // The answer is kept and inspected only after the previous file-system user is restored, so no
    // expectation runs under the changed user.
    const Answer answer = save("Book", "txt", "QQ==");
    ::setfsuid(previous);
    EXPECT_EQ(shown(answer), "error: Permission denied (os error 13)");
    EXPECT_TRUE(names_in(locked).empty());
}

// A picker that throws, as a failing dialog library might.
class ThrowingPicker : public platform::SaveFilePicker {
public:
    // The exception escapes the command itself, so the routing layer has to turn it into an
    // answer.
    Result<std::optional<std::string>> choose_save_path(const platform::SaveFileRequest&) override {
        throw std::runtime_error("dialog exploded");
    }
    bool confirm_replace(const std::string&) override { return false; }
};

TEST(ExportCommand, RoutedAsAnAsyncCommand_AndAnExceptionAnswersItsText) {
    // The pool runs the command off the test's thread; the answer arrives only through the
    // callback.
    TaskPool pool{2};
    ThrowingPicker throwing;
    Services services;
    services.pool = &pool;
    services.save_picker = &throwing;
    CommandCall call;
    call.name = "save_compiled_export";
    call.args = Json{{"title", "Book"}, {"extension", "txt"}, {"contentBase64", "QQ=="}};
    // The promise is shared so that the callback copied onto the pool keeps it alive. get() blocks
    // until the pool answers, and the exception's text comes back prefixed with the command name.
    auto promise = std::make_shared<std::promise<Answer>>();
    ASSERT_TRUE(invoke_handler(call, services, [promise](Answer a) { promise->set_value(std::move(a)); }));
    EXPECT_EQ(shown(promise->get_future().get()), "error: save_compiled_export failed: dialog exploded");
}

}  // namespace
}  // namespace zp::exporting
