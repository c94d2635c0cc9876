// The manifest as text, in the form the client's ini writer uses: "[name]", the section's lines and one
// empty line per section, every line ending in CR LF.
#pragma once

#include <string>

namespace tavik::publish {

class TManifestText {
public:
    void Section(const std::string& name) {
        if (FOpen)
            FText += "\r\n";
        FText += "[" + name + "]\r\n";
        FOpen = true;
    }
    void Line(const std::string& line) { FText += line + "\r\n"; }
    std::string Text() const { return FOpen ? FText + "\r\n" : FText; }

private:
    std::string FText;
    bool FOpen = false;
};

} // namespace tavik::publish
