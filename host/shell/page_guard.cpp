/*
 * Installs two handlers. decide-policy answers every policy decision itself: it allows navigations
 * and responses only for app URIs, and ignores new windows and any other decision type.
 * download-started cancels each download as it begins. Returning TRUE from the policy handler
 * marks the decision as handled, so the engine's default choice never applies.
 */
#include "host/shell/page_guard.h"

#include "host/app_origin.h"

namespace zp::shell {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // Main frame and frames alike: only the app's own page set.
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            if (is_app_uri(webkit_uri_request_get_uri(request)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The program has one window; a link never opens another.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // A response the view cannot show would become a download.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            // A response is used only when it is for an app URI and its MIME type is one the view
            // can display; failing either check ignores it.
            if (is_app_uri(webkit_uri_request_get_uri(request)) &&
                webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Decision types not named above are ignored rather than left to the engine's default.
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // If the download still asks for a destination, that handler cancels it again and returns
    // TRUE, so no destination is chosen.
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    webkit_download_cancel(download);
}

}  // namespace

void guard_web_view(WebKitWebView* view, WebKitWebContext* context) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace zp::shell
