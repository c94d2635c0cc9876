// The program's main form: its creation runs one whole update, and it is never shown.
#pragma once

#include "forms/Form.h"

#include <string>

namespace tavik {

class TfrmInstallerStub : public TForm {
public:
    // Runs the update for manifestURL while being created.
    explicit TfrmInstallerStub(const std::string& manifestURL);
    // False when the update dialog could not be created.
    bool Succeeded() const { return FSucceeded; }

private:
    void FormCreate(const std::string& manifestURL);
    bool FSucceeded = true;
};

} // namespace tavik
