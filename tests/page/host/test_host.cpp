// A host for the page tests: serves the embedded page set on 127.0.0.1 and
// answers bridge calls with the real router and command bodies over a given
// data folder. It prints "listening on <port>" once ready. Its save-file
// dialog is a fake that the test sets through /__test/save-picker.
//
// Usage: zp-test-host <data-dir> [<fake-google-url> [<sign-in-seconds>]]
// With a fake Google server's address, every Google request goes there and a
// fake browser follows the sign-in page to the callback.
#include <httplib.h>

#include <future>
#include <iostream>

#include "host/bridge_endpoint.h"
#include "host/content_policy.h"
#include "host/page_set.h"
#include "host/task_pool.h"
#include "drive/google_config.h"
#include "platform/http_client.h"
#include "tests/fake_google/fake_browser.h"
#include "tests/fake_google/fake_google.h"
#include "platform/folder_picker.h"
#include "platform/secret_store.h"
#include "tests/cpp/support/fake_save_picker.h"

namespace {

// The page tests have no Secret Service and no dialogs.
class NoSecrets : public zp::platform::SecretStore {
public:
    std::optional<std::string> find_secret(const std::string&) const override { return std::nullopt; }
};

class NoFolder : public zp::platform::FolderPicker {
public:
    std::optional<std::string> choose_folder() override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: zp-test-host <data-dir> [<fake-google-url> [<sign-in-seconds>]]\n";
        return 2;
    }
    zp::platform::http_global_init();
    NoSecrets secrets;
    NoFolder picker;
    zp::test::FakeSavePicker save_picker;
    zp::TaskPool pool;
    zp::Services services;
    services.data_dir = argv[1];
    services.secrets = &secrets;
    services.folder_picker = &picker;
    services.save_picker = &save_picker;
    services.pool = &pool;
    zp::drive::GoogleConfig google;
    zp::test::FakeBrowser fake_browser;
    if (argc >= 3) {
        google = {zp::test::kFakeClientId, zp::test::kFakeClientSecret, argv[2], argv[2], argv[2]};
        if (argc == 4) google.sign_in_time_limit = std::chrono::seconds(std::stoi(argv[3]));
        services.google = &google;
        services.browser = &fake_browser;
    }

    std::atomic<bool> closed{false};
    zp::BridgeEndpoint bridge(services, [&closed]() -> std::optional<std::string> {
        closed = true;
        return std::nullopt;
    });

    httplib::Server server;
    server.Post("/__bridge", [&](const httplib::Request& req, httplib::Response& res) {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        bridge.handle(req.body, [promise](std::string text) { promise->set_value(std::move(text)); });
        res.set_content(answer.get(), "application/json");
    });
    // The test's stand-in for the window manager's close button.
    server.Post("/__test/request-close", [&](const httplib::Request&, httplib::Response& res) {
        auto token = bridge.hold_close();
        if (!token) closed = true;
        res.set_content(token ? "{\"held\":true,\"token\":\"" + *token + "\"}" : "{\"held\":false}",
                        "application/json");
    });
    server.Post("/__test/page-gone", [&](const httplib::Request&, httplib::Response& res) {
        bridge.page_gone();
        res.set_content("null", "application/json");
    });
    server.Get("/__test/state", [&](const httplib::Request&, httplib::Response& res) {
        std::string body = std::string("{\"closed\":") + (closed ? "true" : "false") +
                           ",\"listeners\":" + std::to_string(bridge.close_listeners()) +
                           ",\"closeUntaken\":" + (bridge.close_untaken_since() ? "true" : "false") + "}";
        res.set_content(body, "application/json");
    });
    // The save dialog's next answers: {"answer": "cancel" | "choose" | "fail",
    // "folder", "name" (typed instead of the proposed one), "replace", "error"}.
    server.Post("/__test/save-picker", [&](const httplib::Request& req, httplib::Response& res) {
        zp::Json body = zp::Json::parse(req.body, nullptr, false);
        if (!body.is_object()) {
            res.status = 400;
            return;
        }
        zp::test::FakeSavePicker::Setting setting;
        const std::string answer = body.value("answer", std::string("cancel"));
        setting.answer = answer == "choose" ? zp::test::FakeSavePicker::Answer::choose
                         : answer == "fail" ? zp::test::FakeSavePicker::Answer::fail
                                            : zp::test::FakeSavePicker::Answer::cancel;
        setting.folder = body.value("folder", std::string());
        if (body.contains("name") && body["name"].is_string()) setting.typed_name = body["name"].get<std::string>();
        setting.replace = body.value("replace", true);
        if (body.contains("error") && body["error"].is_string()) setting.failure = body["error"].get<std::string>();
        save_picker.set(std::move(setting));
        res.set_content("null", "application/json");
    });
    // What the save dialog was asked: the proposed names and the replace questions.
    server.Get("/__test/save-picker", [&](const httplib::Request&, httplib::Response& res) {
        zp::Json requests = zp::Json::array();
        for (const auto& r : save_picker.requests()) requests.push_back({{"name", r.proposed_name}, {"extension", r.extension}});
        zp::Json body = {{"requests", requests}, {"replaceQuestions", save_picker.replace_questions()}};
        res.set_content(body.dump(), "application/json");
    });
    // An empty page of the same origin, for tests of the bridge alone.
    server.Get("/__test/blank", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>blank</title>", "text/html");
    });
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        auto file = zp::lookup_page(req.target);
        if (!file) {
            res.status = 404;
            return;
        }
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_header("Content-Security-Policy", std::string(zp::content_security_policy()));
        res.set_content(file->content, file->mime_type);
    });

    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "zp-test-host: cannot listen on 127.0.0.1\n";
        return 1;
    }
    std::cout << "listening on " << port << std::endl;
    server.listen_after_bind();
    return 0;
}
