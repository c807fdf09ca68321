#pragma once
// A save-file dialog under the test's control: it cancels, fails to open, or
// answers a path in a folder the test names (the proposed name, or a name the
// test "types"). It records every request and every replace question.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/save_file_picker.h"

namespace zp::test {

class FakeSavePicker : public platform::SaveFilePicker {
public:
    enum class Answer { cancel, choose, fail };
    struct Setting {
        Answer answer = Answer::cancel;
        std::filesystem::path folder;           // where a chosen file goes
        std::optional<std::string> typed_name;  // instead of the proposed name
        bool replace = true;                    // the answer to a replace question
        std::string failure = "Could not open the save dialog: no display";
    };

    void set(Setting setting) {
        std::lock_guard lock(mutex_);
        setting_ = std::move(setting);
    }
    std::vector<platform::SaveFileRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> replace_questions() const {
        std::lock_guard lock(mutex_);
        return questions_;
    }

    Result<std::optional<std::string>> choose_save_path(const platform::SaveFileRequest& request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        switch (setting_.answer) {
            case Answer::cancel:
                return std::optional<std::string>{};
            case Answer::fail:
                return fail(setting_.failure);
            case Answer::choose:
                break;
        }
        return std::optional<std::string>((setting_.folder / setting_.typed_name.value_or(request.proposed_name)).string());
    }

    bool confirm_replace(const std::string& path) override {
        std::lock_guard lock(mutex_);
        questions_.push_back(path);
        return setting_.replace;
    }

private:
    mutable std::mutex mutex_;
    Setting setting_;
    std::vector<platform::SaveFileRequest> requests_;
    std::vector<std::string> questions_;
};

}  // namespace zp::test
