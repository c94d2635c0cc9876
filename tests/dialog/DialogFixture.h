// The real dialog in-process under the offscreen platform: the executable's directory is a temporary
// folder, settings live in a temporary XDG_CONFIG_HOME, message boxes and the terminate request are
// recorded instead of shown, and a scripted server on loopback plays the publisher.
#pragma once

#include "common/ConfigHome.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Testing.h"
#include "platform/Files.h"
#include "updater/AutoUpdater.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavik::test {

inline void EnsureApplication() {
    tavik::testing::EnsureApplication();
}

class TDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        SetExecutableLocationForTesting(Package.Path(), "TavikPatch");
        SetMessageDlgHandlerForTesting([this](const TMessageRequest& request) {
            Messages.push_back(request);
            if (Answers.empty())
                return mrOk;
            const int answer = Answers.front();
            Answers.pop_front();
            return answer;
        });
        SetTerminateHandlerForTesting([this] { ++TerminateRequests; });
    }

    void TearDown() override {
        Dialog.reset();
        SetMessageDlgHandlerForTesting(nullptr);
        SetTerminateHandlerForTesting(nullptr);
        SetExecutableLocationForTesting("", "");
    }

    // Creates and shows the dialog for the manifest at path on the scripted server.
    TfrmUpdater& OpenDialog(bool autoUpdate = false, bool autoClose = false, bool autoScan = false) {
        Dialog = std::make_unique<TfrmUpdater>();
        Check("chkAutoScan")->SetChecked(autoScan);
        Check("chkAutoUpdate")->SetChecked(autoUpdate);
        Check("chkAutoClose")->SetChecked(autoClose);
        Dialog->SetManifestURL(Server.Url("/tavik/beta/tavikversions.ini"));
        Dialog->Show();
        return *Dialog;
    }

    // Presses a button as a click does: through the handler boundary, so errors reach the error box.
    void Press(const char* button) { tavik::testing::Click(*Button(button)); }

    TCheckBox* Check(const char* name) const { return Dialog->Find<TCheckBox>(name); }
    TButton* Button(const char* name) const { return Dialog->Find<TButton>(name); }

    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> texts;
        for (const TMessageRequest& message : Messages)
            if (message.Type == TMsgDlgType::mtError)
                texts.push_back(message.Text);
        return texts;
    }

    TTempDir Package;
    TConfigHome Config;
    TScriptedHttpServer Server;
    std::unique_ptr<TfrmUpdater> Dialog;
    std::vector<TMessageRequest> Messages;
    std::deque<int> Answers;
    int TerminateRequests = 0;
};

// A 200 answer with the given body and optional Last-Modified and Date headers.
inline std::string Ok(const std::string& body, const std::string& lastModified = "",
                      const std::string& date = "") {
    std::string headers;
    if (!lastModified.empty())
        headers += "Last-Modified: " + lastModified + "\r\n";
    if (!date.empty())
        headers += "Date: " + date + "\r\n";
    return TScriptedHttpServer::Response("HTTP/1.1 200 OK", headers, body);
}

} // namespace tavik::test
