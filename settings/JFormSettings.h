// A non-visual component that makes its owner form remember its position, size and window state, and
// lets the form keep its own options in the same store. The store is chosen by its name: "REG:" a key
// under HKEY_CURRENT_USER, "XML:" an XML file, anything else a plain ini file.
#pragma once

#include "forms/Form.h"
#include "ini/IniFile.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace tavik {

enum TJSaveSetting { jHeight, jWidth, jLeft, jTop, jWindowState };

// A set of TJSaveSetting held in one byte: member n is bit n.
class TJSaveSettings {
public:
    constexpr TJSaveSettings() = default;
    constexpr TJSaveSettings(std::initializer_list<TJSaveSetting> members) {
        for (TJSaveSetting member : members)
            FBits = static_cast<uint8_t>(FBits | Bit(member));
    }
    constexpr bool Contains(TJSaveSetting member) const { return (FBits & Bit(member)) != 0; }
    constexpr void Include(TJSaveSetting member) { FBits = static_cast<uint8_t>(FBits | Bit(member)); }
    constexpr void Exclude(TJSaveSetting member) { FBits = static_cast<uint8_t>(FBits & ~Bit(member)); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool operator==(const TJSaveSettings&) const = default;

private:
    static constexpr uint8_t Bit(TJSaveSetting member) { return static_cast<uint8_t>(1u << member); }
    uint8_t FBits = 0;
};

using TJSettingsEvent = std::function<void(TObject* Sender, std::string IniSection, TCustomIniFile& IniFile)>;
using TJGetIniFile = std::function<void(TObject* Sender, std::string& IniFileName)>;

class TJFormSettings : public TComponent {
public:
    explicit TJFormSettings(TComponent* owner);
    // Detaches the destroy hook when the component goes before its form.
    ~TJFormSettings() override;

    TJSaveSettings Save;
    std::string IniFile;
    TJSettingsEvent OnLoadSettings;
    TJSettingsEvent OnSaveSettings;
    TJGetIniFile OnGetIniFileName;

    // Loads, then hooks the owner form's OnDestroy (also without a store name).
    void Loaded() override;

    // The store named by GetIniFileName: TRegistryIniFile, TXMLIniFile or TMemIniFile.
    virtual std::unique_ptr<TCustomIniFile> CreateIniFile();
    // The owner's class name, e.g. "TfrmUpdater".
    virtual std::string GetIniSection();
    // Each opens the store, writes or reads the geometry, fires the event, then always calls UpdateFile
    // and frees the store. No store name, or an owner that is no TForm: nothing happens, no event fires.
    virtual void SaveSettings();
    virtual void LoadSettings();
    // Gives the owner form back the OnDestroy handler it had before the hook.
    virtual void RestoreOnDestroy();

    // IniFile, passed through OnGetIniFileName (which starts from IniFile each time).
    std::string GetIniFileName();
    // Saves, then passes the event on to the form's previous handler.
    void FormDestroyHook(TObject* Sender);

protected:
    TNotifyEvent FOldOnDestroy;

private:
    TForm* OwnerForm() const;
    bool FHooked = false;
};

} // namespace tavik
