// The real dialog in-process under the offscreen platform: the executable's directory is a temporary
// folder, settings live in a temporary XDG_CONFIG_HOME, message boxes and the terminate request are
// recorded instead of shown, and a scripted server on loopback plays the publisher.
#pragma once

#include "common/ConfigHome.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "platform/Files.h"
#include "forms/qt/FormsApplication.h"
#include "forms/qt/FormsDialogs.h"
#include "updater/AutoUpdater.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavik::test {

inline void EnsureApplication() {
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "TavikPatch";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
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
        Check("chkAutoScan")->setChecked(autoScan);
        Check("chkAutoUpdate")->setChecked(autoUpdate);
        Check("chkAutoClose")->setChecked(autoClose);
        Dialog->SetManifestURL(Server.Url("/tavik/beta/tavikversions.ini"));
        Dialog->show();
        return *Dialog;
    }

    // Presses a button as a click does: through the handler boundary, so errors reach the error box.
    void Press(const char* button) { Dialog->findChild<QPushButton*>(button)->click(); }

    QCheckBox* Check(const char* name) const { return Dialog->findChild<QCheckBox*>(name); }
    QPushButton* Button(const char* name) const { return Dialog->findChild<QPushButton*>(name); }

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
